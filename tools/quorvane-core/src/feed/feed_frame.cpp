/*
 * Decodes one feed message into a FeedAction: an event for the main loop, a pong request for a
 * ping, or nothing when decoding fails. Each message kind also writes its log line from the given
 * FeedTexts.
 */
#include "tools/quorvane-core/src/feed/feed_frame.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "agents/common/src/log.hpp"
#include "models/excerpt.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace quorvane::feed {

FeedAction read_feed_frame(std::string_view text, const FeedTexts& texts) {
  auto decoded = ServerMessage::from_json(text);
  if (!decoded) {
    // The template arrives at run time through FeedTexts, hence fmt::runtime. An empty FeedAction
    // means no event and no pong.
    log::warn(fmt::runtime(texts.parse_failure), decoded.error().message, excerpt(text));
    return {};
  }
  return std::visit(
      [&texts](auto& message) -> FeedAction {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, ServerMessage::Alert>) {
          // The row is moved out of the decoded message, which is discarded when this call
          // returns.
          return {consumer::ConsumerEvent::FeedAlert{std::move(message.wrapper.row)}};
        } else if constexpr (std::is_same_v<Message, ServerMessage::NewsContext>) {
          log::debug("{}{}", texts.news, message.context.symbol);
          return {consumer::ConsumerEvent::News{std::move(message.context)}};
        } else if constexpr (std::is_same_v<Message, ServerMessage::Status>) {
          log::debug("{}{}", texts.status, message.connected);
          if (message.connected) return {consumer::ConsumerEvent::Connected{}};
          return {consumer::ConsumerEvent::Disconnected{}};
        } else {
          // A new ServerMessage alternative stops the build here until it gets a branch of its
          // own.
          static_assert(std::is_same_v<Message, ServerMessage::Ping>);
          if (!texts.ping.empty()) log::write(log::Level::Info, texts.ping);
          // A ping yields no event, only send_pong set.
          return {std::nullopt, true};
        }
      },
      decoded->value);
}

}  // namespace quorvane::feed
