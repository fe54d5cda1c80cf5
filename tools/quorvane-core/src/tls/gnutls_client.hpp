#pragma once
// The TLS side of a QUIC connection, on GnuTLS (the TLS library ngtcp2's
// crypto layer is built for here): client credentials that trust a fixed
// set of roots, and per connection a TLS 1.3 session that offers and
// requires one application protocol and verifies the server's
// certificate for the expected name.

#include <gnutls/gnutls.h>

#include <memory>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::tls {

// Certificate credentials trusting exactly the PEM certificates given (the
// system's store is never loaded). Shared by the sessions made from them.
class GnutlsCredentials {
 public:
  ~GnutlsCredentials();
  GnutlsCredentials(const GnutlsCredentials&) = delete;
  GnutlsCredentials& operator=(const GnutlsCredentials&) = delete;

  gnutls_certificate_credentials_t get() const { return credentials_; }

 private:
  friend AppResult<std::shared_ptr<GnutlsCredentials>> make_gnutls_client_credentials(std::string_view roots);
  GnutlsCredentials() = default;
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

AppResult<std::shared_ptr<GnutlsCredentials>> make_gnutls_client_credentials(std::string_view roots);

struct GnutlsClientSettings {
  // The name the certificate must be issued for: a DNS name (also sent as
  // SNI) or an IP address in text form (checked against the certificate's
  // IP addresses; no SNI).
  std::string server_name;
  bool server_name_is_address = false;
  // The one application protocol offered; a server that agrees on no
  // protocol fails the handshake.
  std::string_view alpn;
  // Further gnutls_init flags (QUIC needs GNUTLS_NO_END_OF_EARLY_DATA).
  unsigned int init_flags = 0;
};

// One client session; deinitialised with the object.
class GnutlsSession {
 public:
  GnutlsSession() = default;
  ~GnutlsSession();
  GnutlsSession(GnutlsSession&& other) noexcept;
  GnutlsSession& operator=(GnutlsSession&& other) noexcept;
  GnutlsSession(const GnutlsSession&) = delete;
  GnutlsSession& operator=(const GnutlsSession&) = delete;

  gnutls_session_t get() const { return session_; }

 private:
  friend AppResult<GnutlsSession> make_gnutls_client_session(const GnutlsCredentials& credentials,
                                                             const GnutlsClientSettings& settings);
  gnutls_session_t session_ = nullptr;
  // GnuTLS keeps a pointer to the name to verify for the session's life.
  std::unique_ptr<std::string> verified_name_;
};

// A TLS 1.3-only client session on `credentials`. Without the explicit
// verification request GnuTLS would accept any certificate.
AppResult<GnutlsSession> make_gnutls_client_session(const GnutlsCredentials& credentials,
                                                    const GnutlsClientSettings& settings);

// Why the server's certificate was refused ("The certificate is NOT
// trusted. The certificate issuer is unknown."), empty when it was not.
std::string certificate_refusal(gnutls_session_t session);

// The negotiated application protocol, empty when none.
std::string_view negotiated_alpn(gnutls_session_t session);

}  // namespace quorvane::tls
