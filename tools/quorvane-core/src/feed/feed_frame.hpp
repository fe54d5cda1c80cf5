#pragma once
// What one message of the alert service's feed asks of its client (over
// WebSocket or QUIC): the event for the main loop, or the pong to an
// app-level ping. A message that does not decode is logged (its start
// only: a message may be megabytes long) and dropped.

#include <optional>
#include <string_view>

#include "tools/quorvane-core/src/consumer/consumer_event.hpp"

namespace quorvane::feed {

// The answer to an app-level ping: exactly these 15 characters.
inline constexpr std::string_view kTextPong = R"({"type":"Pong"})";

// The log lines that tell one client's feed from the other's.
struct FeedTexts {
  // WARN for a message that does not decode: the template, filled with the
  // decoder's error and an excerpt of the message (models/excerpt.hpp).
  std::string_view parse_failure;
  // Written as "{prefix}{value}": DEBUG "{news}{symbol}" for a
  // NewsContext.
  std::string_view news;
  // DEBUG "{status}{true|false}" for a Status.
  std::string_view status;
  // INFO for a Ping; nothing when empty.
  std::string_view ping;
};

inline constexpr FeedTexts kWebSocketFeedTexts{
    "Failed to parse WebSocket message: {} - {}",
    "Received NewsContext for ",
    "Received status: connected=",
    "Received app-level ping, sending text pong",
};

struct FeedAction {
  std::optional<consumer::ConsumerEvent> event;
  bool send_pong = false;
};

// Decodes `text` as a ServerMessage and writes the message's log line.
FeedAction read_feed_frame(std::string_view text, const FeedTexts& texts = kWebSocketFeedTexts);

}  // namespace quorvane::feed
