#pragma once
// What the consumer task hands to the main loop over the alert channel.
// Each event owns its payload; it moves with the event.
//
// The payloads have constructors on purpose: g++ 12 copies an aggregate
// temporary made inside a co_await expression bit by bit and destroys it
// twice, and `co_await event_tx.send(ConsumerEvent::FeedAlert{row})` is
// the natural way to send. With a constructor that expression is safe.

#include <string>
#include <utility>
#include <variant>

#include "models/evaluated_alert.hpp"
#include "models/news_context.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::consumer {

struct ConsumerEvent {
  // An alert from the broker, converted into a row by the main loop.
  struct Evaluated {
    explicit Evaluated(EvaluatedAlert a) : alert(std::move(a)) {}
    EvaluatedAlert alert;
  };
  // A display-ready row from the alert service.
  struct FeedAlert {
    explicit FeedAlert(row::AlertRow r) : row(std::move(r)) {}
    row::AlertRow row;
  };
  // News for a symbol from the alert service.
  struct News {
    explicit News(NewsContext c) : context(std::move(c)) {}
    NewsContext context;
  };
  // A connection is up (also the feed's status "connected").
  struct Connected {};
  // A connection attempt failed or a connection ended other than by shutdown.
  struct Disconnected {};
  // The broker consumer could not consume: the failure's text.
  struct Error {
    explicit Error(std::string m) : message(std::move(m)) {}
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

}  // namespace quorvane::consumer
