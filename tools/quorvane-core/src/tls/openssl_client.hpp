#pragma once
// The TLS side of a wss connection: a client context that verifies the
// server's chain against a fixed set of roots, and per connection the name
// to send (SNI) and to check the certificate against.

#include <openssl/ssl.h>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::tls {

// A client context with peer verification on, trusting exactly the PEM
// certificates of `roots` (the operating system's store is not loaded). The
// protocol versions and cipher suites are OpenSSL's defaults.
AppResult<std::shared_ptr<boost::asio::ssl::context>> make_tls_client_context(std::string_view roots);

// Sets up one connection's TLS state for `host`: SNI for a DNS name (never
// for an address literal) and the check of the certificate against the name
// or the IP address.
AppResult<void> expect_server_name(SSL* ssl, const std::string& host, bool host_is_address);

// The text of a failed TLS handshake: the certificate check's own reason
// ("certificate verify failed: hostname mismatch") when the check failed.
std::string tls_handshake_error(SSL* ssl, const boost::system::error_code& error);

}  // namespace quorvane::tls
