// RabbitMQPool::verify_binding: the check is the binding itself (binding
// again changes nothing on the broker); only a not-found refusal leads to
// a repair.
//
// Two repairs go beyond what the refusal says:
// - A lost queue is declared again as the consumer's set-up declared it
//   (message TTL, expiry, dead-lettering), not with dead-lettering alone:
//   without its expiry a repaired queue would outlive the program and
//   collect every alert for ever.
// - RabbitMQ checks the exchange before the queue, so when both are gone
//   it names only the exchange. After re-creating the exchange the queue is
//   checked too, or the second binding would fail and the queue stay lost
//   until the next check.

#include <fmt/format.h>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

// The binding verified: no routing key, no arguments (unlike bind_queue,
// whatever the exchange's name).
asio::awaitable<AmqpResult<void>> bind_to_exchange(const AmqpChannel& channel, const std::string& queue,
                                                   const std::string& exchange) {
  auto bound = co_await channel.queue_bind(QueueBind(queue, exchange));
  co_return bound;
}

}  // namespace

asio::awaitable<CommonResult<void>> RabbitMQPool::verify_binding(std::string queue, std::string exchange,
                                                                 FanoutQueueOptions queue_options) {
  std::string refusal;
  {
    auto channel = co_await get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    auto bound = co_await bind_to_exchange(*channel, queue, exchange);
    if (bound) {
      log::debug("Verified binding: queue {} -> exchange {}", queue, exchange);
      co_return CommonResult<void>();
    }
    refusal = std::move(bound).error().text;
  }
  if (!mentions(refusal, kNotFound))
    co_return rabbitmq_error(fmt::format("Failed to bind queue {} to exchange {}: {}", queue, exchange, refusal));

  const bool queue_named = mentions(refusal, kNoQueue);
  const bool exchange_named = mentions(refusal, kNoExchange);
  const bool recreate_exchange = !queue_named || exchange_named;
  bool recreate_queue = !exchange_named || queue_named;

  if (recreate_exchange) {
    log::info("Exchange {} not found, re-creating", exchange);
    auto declared = co_await declare_fanout_exchange(exchange);
    if (!declared) co_return fail(std::move(declared).error());
  }
  if (!recreate_queue) {
    auto channel = co_await get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    QueueDeclare check(queue);
    check.passive = true;
    auto checked = co_await channel->queue_declare(std::move(check));
    recreate_queue = !checked && mentions(checked.error().text, kNotFound);
  }
  if (recreate_queue) {
    log::info("Queue {} not found, re-creating with DLQ", queue);
    auto declared = co_await declare_queue_with_ttl(queue, fmt::format("{}.dlq", queue), queue_options.message_ttl,
                                                    queue_options.dlq_ttl, queue_options.expires);
    if (!declared) co_return fail(std::move(declared).error());
  }

  auto channel = co_await get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  auto bound = co_await bind_to_exchange(*channel, queue, exchange);
  if (!bound)
    co_return rabbitmq_error(fmt::format("Failed to bind queue {} to exchange {} after re-creating: {}", queue,
                                         exchange, bound.error().text));
  log::info("Re-established binding: queue {} -> exchange {}", queue, exchange);
  co_return CommonResult<void>();
}

}  // namespace quorvane::rabbitmq
