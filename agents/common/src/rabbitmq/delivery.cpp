/*
 * Holds one received message together with its channel and delivery tag. Settling it does not run
 * here: ack() and nack() both go through settle(), which checks the channel's status and then
 * posts a job to the channel's job queue. The call returns before the broker thread runs that job.
 */
#include "agents/common/src/rabbitmq/delivery.hpp"

#include "agents/common/src/rabbitmq/amqp_session.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"
#include "agents/common/src/rabbitmq/channel_core.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

Delivery::Delivery(std::shared_ptr<ChannelCore> channel, std::uint64_t delivery_tag, bool redelivered,
                   std::string exchange, std::string routing_key, std::string body)
    : channel_(std::move(channel)),
      delivery_tag_(delivery_tag),
      redelivered_(redelivered),
      exchange_(std::move(exchange)),
      routing_key_(std::move(routing_key)),
      body_(std::move(body)) {}

AmqpResult<void> Delivery::ack() const { return settle(true, false); }

AmqpResult<void> Delivery::nack(bool requeue) const { return settle(false, requeue); }

// Success here means only that the job was posted, not that the broker has received the
// acknowledgement.
AmqpResult<void> Delivery::settle(bool ack, bool requeue) const {
  const LinkStatus& status = channel_->status();
  if (!status.is_open()) return amqp_failure(not_open_text(kChannelNotOpen, status.reason()));
  // Not awaited: a consumer that waited for each acknowledgement to be
  // sent would pay two thread hand-offs per message.
  channel_->jobs().post([channel = channel_, tag = delivery_tag_, ack, requeue](AmqpSession& session) {
    session.settle(*channel, tag, ack, requeue);
  });
  return {};
}

}  // namespace quorvane::rabbitmq
