#pragma once
// The texts of a QUIC connection's ends that are not the program's own
// choice: a library error, a close sent by the service, a failed TLS
// handshake. Each cause gets its own words, so the log says which it was.

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <string>

namespace quorvane::quic {

// A close frame the service sent: its application or transport error
// code and its reason.
std::string peer_close_text(const ngtcp2_ccerr& error);

// A TLS alert the handshake ended with (sent or received).
std::string tls_alert_text(std::uint8_t alert);

// An error of the library outside the ones with texts of their own
// (timeouts, a close by the service, TLS).
std::string library_error_text(int error);

}  // namespace quorvane::quic
