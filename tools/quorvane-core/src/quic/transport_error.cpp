/*
 * Turns the ways a QUIC connection ends without the program choosing it into log text.
 * peer_close_text sorts a close frame the service sent into three kinds: an application close, a
 * transport code in the crypto range (handed to tls_alert_text), and any other transport code,
 * which transport_code_name names. The reason bytes come from the service and are decoded lossily
 * by reason_suffix. library_error_text wraps ngtcp2's own text.
 */
#include "tools/quorvane-core/src/quic/transport_error.hpp"

#include <fmt/format.h>
#include <gnutls/gnutls.h>

#include <string_view>

#include "models/utf8.hpp"
#include "tools/quorvane-core/src/quic/protocol.hpp"

namespace quorvane::quic {

namespace {

std::string_view transport_code_name(std::uint64_t code) {
  static constexpr std::string_view kNames[] = {"NO_ERROR",
                                                "INTERNAL_ERROR",
                                                "CONNECTION_REFUSED",
                                                "FLOW_CONTROL_ERROR",
                                                "STREAM_LIMIT_ERROR",
                                                "STREAM_STATE_ERROR",
                                                "FINAL_SIZE_ERROR",
                                                "FRAME_ENCODING_ERROR",
                                                "TRANSPORT_PARAMETER_ERROR",
                                                "CONNECTION_ID_LIMIT_ERROR",
                                                "PROTOCOL_VIOLATION",
                                                "INVALID_TOKEN",
                                                "APPLICATION_ERROR",
                                                "CRYPTO_BUFFER_EXCEEDED",
                                                "KEY_UPDATE_ERROR",
                                                "AEAD_LIMIT_REACHED",
                                                "NO_VIABLE_PATH"};
  // The names stand in order of their code value, so codes 0 to 16 index them directly, e.g. 3
  // gives FLOW_CONTROL_ERROR; 17 and up get the generic text.
  if (code < std::size(kNames)) return kNames[code];
  return "unknown transport error";
}

// The reason the service gave, as text (it is outside input: never trusted
// to be UTF-8).
std::string reason_suffix(const ngtcp2_ccerr& error) {
  // With no reason, nothing is added, so the text ends right after the code.
  if (error.reasonlen == 0 || error.reason == nullptr) return {};
  return fmt::format(" ({})", utf8::lossy({reinterpret_cast<const char*>(error.reason), error.reasonlen}));
}

}  // namespace

std::string tls_alert_text(std::uint8_t alert) {
  if (alert == kTlsAlertNoApplicationProtocol)
    return fmt::format("TLS handshake failed: the service does not speak {} (no_application_protocol)", kAlpn);
  const char* name = gnutls_alert_get_strname(static_cast<gnutls_alert_description_t>(alert));
  // When GnuTLS has no name for the value, its number is shown instead.
  return fmt::format("TLS handshake failed: TLS alert {}", name ? name : std::to_string(alert));
}

std::string peer_close_text(const ngtcp2_ccerr& error) {
  switch (error.type) {
    case NGTCP2_CCERR_TYPE_APPLICATION:
      return fmt::format("Connection closed by the service: application error {}{}", error.error_code,
                         reason_suffix(error));
    // A transport close, or a type not listed here, goes on to the code checks below.
    case NGTCP2_CCERR_TYPE_TRANSPORT:
    default: break;
  }
  const std::uint64_t code = error.error_code;
  // The upper bound is 0x1ff, so the difference always fits a byte: e.g. 0x178 gives alert 120 and
  // the no_application_protocol text.
  if (code >= kCryptoErrorBase && code <= kCryptoErrorBase + 0xff)
    return fmt::format("{} (transport error {:#x}, sent by the service)",
                       tls_alert_text(static_cast<std::uint8_t>(code - kCryptoErrorBase)), code);
  return fmt::format("Connection closed by the service: {} (transport error {:#x}){}", transport_code_name(code), code,
                     reason_suffix(error));
}

std::string library_error_text(int error) { return fmt::format("QUIC connection error: {}", ngtcp2_strerror(error)); }

}  // namespace quorvane::quic
