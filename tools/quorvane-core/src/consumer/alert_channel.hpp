#pragma once
// The alert channel: the one consumer task's events to the main loop.
//
// The driver creates it, moves `event_tx` into the consumer task and keeps
// only `event_rx`, so the channel ends when the consumer task ends. A
// consumer sends each event with
//
//   co_await event_tx.send(std::move(event));  // Sent, Closed or Cancelled
//
// A full channel makes the send wait. At shutdown the connection's
// cancellation (async::cancel_at_shutdown) ends that wait with Cancelled,
// and the main loop's closing of its side ends it with Closed. Consumers
// ignore both and go on to their next check of the shutdown signal.

#include <cstddef>
#include <utility>

#include "tools/quorvane-core/src/async/bounded_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_event.hpp"

namespace quorvane::consumer {

inline constexpr std::size_t kAlertChannelCapacity = 1000;

using EventSender = async::ChannelSender<ConsumerEvent>;
using EventReceiver = async::ChannelReceiver<ConsumerEvent>;

// A new alert channel with room for 1000 events: `event_tx`, `event_rx`.
std::pair<EventSender, EventReceiver> make_alert_channel();

}  // namespace quorvane::consumer
