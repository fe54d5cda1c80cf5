#pragma once
// One delivery of the alert consumer, as two decisions kept apart from the
// broker so that tests can drive them: what the body becomes, and what the
// broker is told once the event has been handed to the main loop.
//
//   auto event = decode_delivery(delivery.body());   // the event, or the decoder's error text
//   if (!event) ... delivery.nack(false) ...          // the broker dead-letters it
//   ... co_await event_tx.send(std::move(*event)) ...
//   if (settlement_after_send(sent) == Settlement::Ack) delivery.ack();

#include <cstdint>
#include <string>
#include <string_view>

#include "models/result.hpp"
#include "tools/quorvane-core/src/async/bounded_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_event.hpp"

namespace quorvane::broker {

// What the broker is told of a delivery that decoded. One that did not
// decode is refused without requeue, and nothing reaches the main loop.
enum class Settlement : std::uint8_t {
  // The alert is in the alert channel.
  Ack,
  // The alert never reached the main loop (the program is stopping): left
  // unacknowledged, so the broker delivers it again to the next consumer.
  Leave,
};

// The body as ConsumerEvent::Evaluated, or the decoder's error text
// ("expected value at line 1 column 1").
Result<consumer::ConsumerEvent, std::string> decode_delivery(std::string_view body);

// The settlement of a decoded delivery whose send ended with `sent`. A
// send that did not deliver (the channel closed, or the wait cancelled at
// shutdown) leaves the delivery to the broker: acknowledging it would lose
// an alert nobody saw.
Settlement settlement_after_send(async::SendStatus sent);

}  // namespace quorvane::broker
