// RabbitMQPool::start_consuming: a consumer on a channel of its own, never
// a slot's, so its deliveries and acknowledgements share a channel with
// nothing else.

#include <fmt/format.h>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

asio::awaitable<CommonResult<DeliveryStream>> RabbitMQPool::start_consuming(std::string queue, std::string consumer_tag,
                                                                            std::uint16_t prefetch) {
  auto channel = co_await create_channel();
  if (!channel) co_return fail(std::move(channel).error());
  auto qos = co_await channel->basic_qos(prefetch, false);
  if (!qos) co_return rabbitmq_error(fmt::format("Failed to set QoS: {}", qos.error().text));
  BasicConsume consume(queue);
  consume.consumer_tag = std::move(consumer_tag);
  auto stream = co_await channel->basic_consume(std::move(consume));
  if (!stream) co_return rabbitmq_error(fmt::format("Failed to start consuming: {}", stream.error().text));
  log::info("Started consuming from queue: {} (prefetch: {})", queue, prefetch);
  co_return std::move(*stream);
}

}  // namespace quorvane::rabbitmq
