/*
 * Creates the consumer-to-main-loop event channel at its fixed capacity.
 */
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::consumer {

std::pair<EventSender, EventReceiver> make_alert_channel() {
  return async::make_bounded_channel<ConsumerEvent>(kAlertChannelCapacity);
}

}  // namespace quorvane::consumer
