/*
 * Creates the bounded many-sender, one-receiver channel of ConsumerEvent items, with room for
 * kAlertChannelCapacity events.
 */
#include "tools/quorvane-core/src/alert_channel.hpp"

namespace quorvane {

std::pair<EventSender, EventReceiver> make_alert_channel() {
  // Sends wait while this many events are queued; a zero capacity becomes one.
  return make_bounded_channel<ConsumerEvent>(kAlertChannelCapacity);
}

}  // namespace quorvane
