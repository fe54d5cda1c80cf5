#pragma once
// The authentication exchange on the client's bidirectional stream: the
// line the client sends and when the service's reply line counts as
// accepted (the reply's limit and the pong line are in protocol.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::quic {

// {"action":"auth","api_key":K} and a line feed, K the key as a JSON
// string (the empty string without a key).
std::string auth_line(const std::optional<std::string>& api_key);

// The reply must be UTF-8 and hold the JSON string "ok" somewhere; the
// error is the decoder's text or "QUIC auth failed: {reply}".
AppResult<void> check_auth_reply(std::string_view reply);

}  // namespace quorvane::quic
