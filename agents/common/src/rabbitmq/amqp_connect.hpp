#pragma once
// Opening a broker connection with rabbitmq-c: TCP (or TLS), the AMQP
// handshake and the login, all within the target's connect timeout.
//
// - Plain TCP is connected here rather than by the library, so a refusal
//   names the operating system's reason ("Connection refused").
// - TLS trusts the operating system's store (it honours SSL_CERT_FILE and
//   SSL_CERT_DIR) and checks the certificate against the host name or IP
//   address with OpenSSL's own verification; the library's own host check
//   cannot match IP addresses. Verification is never off.
// - The login announces the consumer_cancel_notify capability, without
//   which the broker never tells a consumer that its queue was deleted.
// - `interrupt` ends it from another thread (connect_interrupt.hpp); it
//   then fails with "the broker client has stopped".

#include <amqp.h>

#include <string>

#include "agents/common/src/rabbitmq/amqp_url.hpp"
#include "agents/common/src/rabbitmq/connect_interrupt.hpp"
#include "models/result.hpp"

namespace quorvane::rabbitmq {

// The logged-in connection (owned by the caller: amqp_destroy_connection),
// or why not.
Result<amqp_connection_state_t, std::string> open_amqp_connection(const AmqpTarget& target,
                                                                  ConnectInterrupt& interrupt);

}  // namespace quorvane::rabbitmq
