#pragma once
// What one text frame of the alert service's feed asks of the WebSocket
// client: the event for the main loop, or the text pong to an app-level
// ping. A frame that does not decode is logged and dropped.

#include <optional>
#include <string_view>

#include "tools/quorvane-core/src/consumer/consumer_event.hpp"

namespace quorvane::feed {

// The answer to an app-level ping: exactly these 15 characters.
inline constexpr std::string_view kTextPong = R"({"type":"Pong"})";

struct FeedAction {
  std::optional<consumer::ConsumerEvent> event;
  bool send_pong = false;
};

// Decodes `text` as a ServerMessage and writes the message's log line.
FeedAction read_feed_frame(std::string_view text);

}  // namespace quorvane::feed
