#pragma once
// What a WebSocket connection needs from its URL (ws or wss).

#include <cstdint>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::ws {

struct WsEndpoint {
  bool tls = false;  // wss
  // For the name lookup, SNI and the certificate check: percent-decoded,
  // an IPv6 literal without its brackets.
  std::string host;
  // An IPv4 or IPv6 literal rather than a name.
  bool host_is_address = false;
  // The URL's port, else 80 for ws and 443 for wss.
  std::uint16_t port = 0;
  // The Host header: the URL's host and port as written.
  std::string host_header;
  // The request target: the path ("/" when empty) and the query.
  std::string target;
};

// Fails with a text that never quotes the URL (its query holds the API key).
AppResult<WsEndpoint> parse_ws_url(std::string_view url);

}  // namespace quorvane::ws
