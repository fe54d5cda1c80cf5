/*
 * Builds the GnuTLS client state for QUIC. make_gnutls_client_credentials loads PEM roots into
 * shared credentials. make_gnutls_client_session makes one TLS 1.3 session on those credentials,
 * with fixed priorities, one mandatory ALPN protocol, SNI for DNS names and certificate
 * verification against the server name. GnutlsSession owns both the GnuTLS session and a heap copy
 * of the name GnuTLS verifies against, and moves them together. After a handshake,
 * certificate_refusal and negotiated_alpn read the session's verification result and the protocol
 * it chose.
 */
#include "tools/quorvane-core/src/tls/gnutls_client.hpp"

#include <fmt/format.h>
#include <gnutls/x509.h>

namespace quorvane::tls {

namespace {

// TLS 1.3 only, with the ciphers and groups QUIC's packet protection
// takes, and no middlebox compatibility mode (QUIC has no record layer).
constexpr const char* kPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";

// Formats "what: reason", using GnuTLS's own text for the negative status code.
AppError gnutls_failure(std::string_view what, int code) {
  return AppError(fmt::format("{}: {}", what, gnutls_strerror(code)));
}

}  // namespace

GnutlsCredentials::~GnutlsCredentials() {
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

AppResult<std::shared_ptr<GnutlsCredentials>> make_gnutls_client_credentials(std::string_view roots) {
  // Made with plain new because the constructor is private. If allocation below fails, the
  // destructor frees only what was actually allocated, since it checks credentials_ for null.
  std::shared_ptr<GnutlsCredentials> made(new GnutlsCredentials);
  if (const int status = gnutls_certificate_allocate_credentials(&made->credentials_); status < 0)
    return fail(gnutls_failure("Failed to set up TLS credentials", status));
  const gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(roots.data())),
                           static_cast<unsigned int>(roots.size())};
  // The result is the number of certificates loaded, or a negative error code.
  const int loaded = gnutls_certificate_set_x509_trust_mem(made->credentials_, &pem, GNUTLS_X509_FMT_PEM);
  if (loaded < 0) return fail(gnutls_failure("Failed to load the trusted root certificates", loaded));
  // PEM text holding no certificate loads zero and is refused, so credentials never exist with no
  // trusted roots.
  if (loaded == 0) return app_error("Failed to load the trusted root certificates: none found");
  return made;
}

GnutlsSession::~GnutlsSession() {
  if (session_) gnutls_deinit(session_);
}

GnutlsSession::GnutlsSession(GnutlsSession&& other) noexcept
    : session_(other.session_), verified_name_(std::move(other.verified_name_)) {
  // Nulling the source keeps its destructor from deinitialising the session that was moved away.
  other.session_ = nullptr;
}

GnutlsSession& GnutlsSession::operator=(GnutlsSession&& other) noexcept {
  if (this != &other) {
    // The target's own session is released before it takes over the other one.
    if (session_) gnutls_deinit(session_);
    session_ = other.session_;
    // The name moves as a pointer, so the string GnuTLS points to keeps its address.
    verified_name_ = std::move(other.verified_name_);
    other.session_ = nullptr;
  }
  return *this;
}

AppResult<GnutlsSession> make_gnutls_client_session(const GnutlsCredentials& credentials,
                                                    const GnutlsClientSettings& settings) {
  // On any early return below, this partly set-up session is deinitialised by its destructor.
  GnutlsSession session;
  if (const int status = gnutls_init(&session.session_, GNUTLS_CLIENT | settings.init_flags); status < 0)
    return fail(gnutls_failure("Failed to start a TLS session", status));
  gnutls_session_t raw = session.session_;
  // Kept on the heap so that its c_str() stays valid when the GnutlsSession is returned by value.
  session.verified_name_ = std::make_unique<std::string>(settings.server_name);
  if (const int status = gnutls_priority_set_direct(raw, kPriorities, nullptr); status < 0)
    return fail(gnutls_failure("Failed to set the TLS priorities", status));
  if (const int status = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, credentials.get()); status < 0)
    return fail(gnutls_failure("Failed to set the TLS credentials", status));
  const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(settings.alpn.data())),
                            static_cast<unsigned int>(settings.alpn.size())};
  // One protocol is offered, and GNUTLS_ALPN_MANDATORY fails the handshake when the server selects
  // none.
  if (const int status = gnutls_alpn_set_protocols(raw, &alpn, 1, GNUTLS_ALPN_MANDATORY); status < 0)
    return fail(gnutls_failure("Failed to set the application protocol", status));
  // An address literal gets no SNI, but it still goes to the verification below.
  if (!settings.server_name_is_address) {
    if (const int status =
            gnutls_server_name_set(raw, GNUTLS_NAME_DNS, settings.server_name.data(), settings.server_name.size());
        status < 0)
      return fail(gnutls_failure(fmt::format("Cannot announce the server name {}", settings.server_name), status));
  }
  // The chain against the credentials' roots and the certificate against
  // the name (or address); a failure ends the handshake.
  gnutls_session_set_verify_cert(raw, session.verified_name_->c_str(), 0);
  return session;
}

std::string certificate_refusal(gnutls_session_t session) {
  const unsigned int status = gnutls_session_get_verify_cert_status(session);
  // A zero status means nothing was refused, so the text is empty.
  if (status == 0) return {};
  gnutls_datum_t text{};
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) < 0)
    return fmt::format("verification status {:#x}", status);
  // The text is copied before gnutls_free releases GnuTLS's buffer, and trailing spaces and NULs
  // are then dropped from the copy.
  std::string out(reinterpret_cast<const char*>(text.data), text.size);
  gnutls_free(text.data);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

std::string_view negotiated_alpn(gnutls_session_t session) {
  gnutls_datum_t selected{};
  if (gnutls_alpn_get_selected_protocol(session, &selected) < 0) return {};
  // The view points into GnuTLS's buffer, and nothing is copied.
  return {reinterpret_cast<const char*>(selected.data), selected.size};
}

}  // namespace quorvane::tls
