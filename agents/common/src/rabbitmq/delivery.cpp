#include "agents/common/src/rabbitmq/delivery.hpp"

#include "agents/common/src/rabbitmq/amqp_session.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"
#include "agents/common/src/rabbitmq/call_outcome.hpp"

namespace quorvane::rabbitmq {

namespace {

boost::asio::awaitable<AmqpResult<void>> settle(std::shared_ptr<ChannelCore> channel, std::uint64_t delivery_tag,
                                                bool ack, bool requeue) {
  auto job = [channel, delivery_tag, ack, requeue](AmqpSession& session, const Reply<AmqpResult<void>>& reply) {
    session.settle(*channel, delivery_tag, ack, requeue, reply);
  };
  auto outcome = co_await channel->thread().call<AmqpResult<void>>(std::move(job));
  co_return settled(std::move(outcome));
}

}  // namespace

Delivery::Delivery(std::shared_ptr<ChannelCore> channel, std::uint64_t delivery_tag, bool redelivered,
                   std::string exchange, std::string routing_key, std::string body)
    : channel_(std::move(channel)),
      delivery_tag_(delivery_tag),
      redelivered_(redelivered),
      exchange_(std::move(exchange)),
      routing_key_(std::move(routing_key)),
      body_(std::move(body)) {}

boost::asio::awaitable<AmqpResult<void>> Delivery::ack() const { return settle(channel_, delivery_tag_, true, false); }

boost::asio::awaitable<AmqpResult<void>> Delivery::nack(bool requeue) const {
  return settle(channel_, delivery_tag_, false, requeue);
}

}  // namespace quorvane::rabbitmq
