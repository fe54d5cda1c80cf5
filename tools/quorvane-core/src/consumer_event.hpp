#pragma once
// What the consumer task hands to the main loop over the alert channel.
// Each event owns its payload; it moves with the event.

#include <string>
#include <utility>
#include <variant>

#include "models/evaluated_alert.hpp"
#include "models/news_context.hpp"
#include "tools/quorvane-core/src/alert_row.hpp"

namespace quorvane {

struct ConsumerEvent {
  // An alert from the broker, converted into a row by the main loop.
  struct Evaluated {
    EvaluatedAlert alert;
  };
  // A display-ready row from the alert service.
  struct FeedAlert {
    AlertRow row;
  };
  // News for a symbol from the alert service.
  struct News {
    NewsContext context;
  };
  // A connection is up (also the feed's status "connected").
  struct Connected {};
  // A connection attempt failed or a connection ended other than by shutdown.
  struct Disconnected {};
  // The broker consumer could not consume: the failure's text.
  struct Error {
    std::string message;
  };

  using Payload = std::variant<Evaluated, FeedAlert, News, Connected, Disconnected, Error>;

  ConsumerEvent(Evaluated e) : payload(std::move(e)) {}
  ConsumerEvent(FeedAlert e) : payload(std::move(e)) {}
  ConsumerEvent(News e) : payload(std::move(e)) {}
  ConsumerEvent(Connected e) : payload(e) {}
  ConsumerEvent(Disconnected e) : payload(e) {}
  ConsumerEvent(Error e) : payload(std::move(e)) {}

  Payload payload;
};

}  // namespace quorvane
