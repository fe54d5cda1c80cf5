#pragma once
// The authentication exchange on the client's bidirectional stream: the
// line the client sends, the service's reply line and when it counts as
// accepted. Also the pong line, the only other thing the client sends.

#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::quic {

// The reply line's limit before its line feed.
inline constexpr std::size_t kMaxReplyLine = 4096;

// The answer to an app-level ping: 18 bytes.
inline constexpr std::string_view kPongLine = "{\"action\":\"pong\"}\n";

// {"action":"auth","api_key":K} and a line feed, K the key as a JSON
// string (the empty string without a key).
std::string auth_line(const std::optional<std::string>& api_key);

// The reply must be UTF-8 and hold the JSON string "ok" somewhere; the
// error is the decoder's text or "QUIC auth failed: {reply}".
AppResult<void> check_auth_reply(std::string_view reply);

}  // namespace quorvane::quic
