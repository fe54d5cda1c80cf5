/*
 * Builds the client's authentication line and judges the service's reply. The key goes, escaped as
 * a JSON string, into a fixed object ending in a line feed. The reply is accepted when it is valid
 * UTF-8 and contains the quoted token "ok" anywhere, without being parsed as JSON.
 */
#include "tools/quorvane-core/src/quic/auth.hpp"

#include <fmt/format.h>

#include "models/utf8.hpp"

namespace quorvane::quic {

namespace {

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, everything else as it is.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string auth_line(const std::optional<std::string>& api_key) {
  std::string line = R"({"action":"auth","api_key":)";
  // Without a key the value is written as "".
  append_json_string(line, api_key ? std::string_view(*api_key) : std::string_view());
  line += "}\n";
  return line;
}

AppResult<void> check_auth_reply(std::string_view reply) {
  if (std::string invalid = utf8::invalid_description(reply); !invalid.empty()) return app_error(std::move(invalid));
  // A plain substring search, so "ok" as any key or value passes, e.g. {"status":"ok"}.
  if (reply.find("\"ok\"") == std::string_view::npos) return app_error(fmt::format("QUIC auth failed: {}", reply));
  return {};
}

}  // namespace quorvane::quic
