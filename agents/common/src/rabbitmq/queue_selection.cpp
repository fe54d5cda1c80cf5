// RabbitMQPool::setup_fanout_consumer_queue: every terminal has the same
// base queue name, so each takes the first candidate name that no running
// terminal consumes from. A queue an earlier run left behind has no
// consumer any more and is taken over, messages and all.

#include <fmt/format.h>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

// The base name, then "{base}-1", "{base}-2", ...
std::string candidate_name(const std::string& base, std::uint32_t index) {
  return index == 0 ? base : fmt::format("{}-{}", base, index);
}

}  // namespace

asio::awaitable<CommonResult<std::string>> RabbitMQPool::setup_fanout_consumer_queue(std::string exchange,
                                                                                     std::string base_queue,
                                                                                     FanoutQueueOptions options) {
  auto declared = co_await declare_fanout_exchange(exchange);
  if (!declared) co_return fail(std::move(declared).error());

  for (std::uint32_t index = 0; index < options.max_attempts; ++index) {
    const std::string candidate = candidate_name(base_queue, index);
    std::string queue = fmt::format("{}.{}", exchange, candidate);
    const std::string dlq = fmt::format("{}.dlq", queue);

    bool exists = false;
    {
      // The check's channel serves the check alone: a refusal closes it.
      auto channel = co_await get_channel();
      if (!channel) co_return fail(std::move(channel).error());
      QueueDeclare check(queue);
      check.passive = true;
      auto checked = co_await channel->queue_declare(std::move(check));
      if (checked) {
        if (checked->consumer_count > 0) {
          log::debug("Queue '{}' has {} active consumers, trying next", queue, checked->consumer_count);
          continue;
        }
        log::info("Found available queue '{}' (exists, {} consumers) - ensuring queue/DLQ config is current", queue,
                  checked->consumer_count);
        exists = true;
      } else if (!mentions(checked.error().text, kNotFound)) {
        co_return rabbitmq_error(fmt::format("Failed to check queue '{}': {}", queue, checked.error().text));
      }
    }

    auto queue_declared =
        co_await declare_queue_with_ttl(queue, dlq, options.message_ttl, options.dlq_ttl, options.expires);
    if (!queue_declared) co_return fail(std::move(queue_declared).error());
    auto bound = co_await bind_queue(queue, exchange);
    if (!bound) co_return fail(std::move(bound).error());
    if (!exists)
      log::info("Created new queue '{}' for consumer '{}' (message TTL: {}ms)", queue, candidate, options.message_ttl);
    co_return queue;
  }
  co_return rabbitmq_error(
      fmt::format("Could not find available queue after {} attempts (base: {})", options.max_attempts, base_queue));
}

}  // namespace quorvane::rabbitmq
