/*
 * Sets up the OpenSSL side of a wss client through Boost.Asio. It provides a context that verifies
 * peers against given PEM roots, per-connection name or address checks with SNI, and a handshake
 * error text that prefers the certificate check's own reason.
 */
#include "tools/quorvane-core/src/tls/openssl_client.hpp"

#include <fmt/format.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>

namespace quorvane::tls {

namespace ssl = boost::asio::ssl;

AppResult<std::shared_ptr<ssl::context>> make_tls_client_context(std::string_view roots) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code error;
  context->set_verify_mode(ssl::verify_peer, error);
  // The roots are added only when setting the verify mode succeeded. An error from either step
  // gives the same message.
  if (!error) context->add_certificate_authority(boost::asio::buffer(roots.data(), roots.size()), error);
  if (error) return fail(AppError(fmt::format("Failed to load the trusted root certificates: {}", error.message())));
  return context;
}

AppResult<void> expect_server_name(SSL* ssl, const std::string& host, bool host_is_address) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (host_is_address) {
    // An address is checked against the certificate's IP entries and sends no SNI.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      return app_error(fmt::format("Cannot check a certificate against the address {}", host));
    return {};
  }
  // Wildcards only as the whole leftmost label, as browsers do.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // SSL_set1_host makes verification check the name, and the second call sends the name as SNI. If
  // either one fails, the connection is refused.
  if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
    return app_error(fmt::format("Cannot check a certificate against the name {}", host));
  return {};
}

std::string tls_handshake_error(SSL* ssl, const boost::system::error_code& error) {
  const long verified = SSL_get_verify_result(ssl);
  // A verify result other than X509_V_OK means the certificate check caused the failure, so its
  // reason replaces the generic error.
  if (verified != X509_V_OK)
    return fmt::format("TLS handshake failed: certificate verify failed: {}", X509_verify_cert_error_string(verified));
  return fmt::format("TLS handshake failed: {}", error.message());
}

}  // namespace quorvane::tls
