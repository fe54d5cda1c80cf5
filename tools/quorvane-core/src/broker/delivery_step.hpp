#pragma once
// One delivery of the alert consumer, as two decisions kept apart from the
// broker so that tests can drive them: what the body becomes, and what the
// broker is told once the event has been handed to the main loop.
//
//   auto event = decode_delivery(delivery.body());   // the event, or why it is refused
//   if (!event) ... log_refusal(event.error()); delivery.nack(false) ...  // the broker dead-letters it
//   ... co_await event_tx.send(std::move(*event)) ...
//   if (settlement_after_send(sent) == Settlement::Ack) delivery.ack();

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "models/result.hpp"
#include "tools/quorvane-core/src/async/bounded_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_event.hpp"
#include "tools/quorvane-core/src/row/whole_cells.hpp"

namespace quorvane::broker {

// A body that is no evaluated alert, with the decoder's error text
// ("expected value at line 1 column 1").
struct Undecodable {
  std::string text;
};

// Why a delivery is refused: it does not decode, or the table would refuse
// the alert (row/whole_cells.hpp). Either way it is refused without
// requeue, so the broker dead-letters it, and nothing reaches the main
// loop.
using Refusal = std::variant<Undecodable, row::OversizedCell>;

// What the broker is told of a delivery that was not refused.
enum class Settlement : std::uint8_t {
  // The alert is in the alert channel.
  Ack,
  // The alert never reached the main loop (the program is stopping): left
  // unacknowledged, so the broker delivers it again to the next consumer.
  Leave,
};

// The body as ConsumerEvent::Evaluated, or why it is refused. Checked here,
// before the delivery is acknowledged: an alert that the table refused
// after the acknowledgement would be lost.
Result<consumer::ConsumerEvent, Refusal> decode_delivery(std::string_view body);

// The log line of a refusal: ERROR "Failed to parse evaluated alert: {}"
// with the decoder's text, or the table's WARN line for its cell.
void log_refusal(const Refusal& refusal);

// The settlement of a decoded delivery whose send ended with `sent`. A
// send that did not deliver (the channel closed, or the wait cancelled at
// shutdown) leaves the delivery to the broker: acknowledging it would lose
// an alert nobody saw.
Settlement settlement_after_send(async::SendStatus sent);

}  // namespace quorvane::broker
