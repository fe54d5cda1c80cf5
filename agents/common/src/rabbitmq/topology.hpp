#pragma once
// What the program declares on the broker, how it keeps it there, and its
// consumer: operations over the pool (rabbitmq_pool.hpp), each broker
// method on a channel of its own from the pool.
//
//   CommonResult<std::string> queue =
//       co_await setup_fanout_consumer_queue(pool, "palvorine.alerts.evaluated", "quorvane-terminal", options);
//   CommonResult<DeliveryStream> deliveries = co_await start_consuming(pool, *queue, "quorvane-terminal", 10);
//   CommonResult<void> kept = co_await verify_binding(pool, *queue, "palvorine.alerts.evaluated", options);
//
// - The alerts exchange is a durable fanout exchange: every queue bound to
//   it gets every alert.
// - A queue's dead messages (expired, or refused without requeue) go
//   through the default exchange straight into its dead-letter queue (DLQ),
//   named "{queue}.dlq".
// - A queue that exists with other arguments is deleted, messages and all,
//   and declared again: the migration.
// - Refusals are told apart by the broker's reply code and the method it
//   refused (amqp_error.hpp); only what the code cannot tell (an argument
//   that differs, which of queue and exchange is missing) is read from the
//   broker's reply text, after the code.
// - Every failure is a RabbitMQError, returned, never logged here: callers
//   log it or pass it on. What was done is logged at INFO.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "agents/common/src/common_error.hpp"
#include "agents/common/src/rabbitmq/delivery_stream.hpp"
#include "agents/common/src/rabbitmq/fanout_queue_options.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

namespace quorvane::rabbitmq {

// A durable fanout exchange; whatever its name.
boost::asio::awaitable<CommonResult<void>> declare_fanout_exchange(RabbitMQPool& pool, std::string exchange);

// Binds `queue` to `exchange`, which must be in KNOWN_EXCHANGES, after
// declaring the exchange.
boost::asio::awaitable<CommonResult<void>> bind_queue(RabbitMQPool& pool, std::string queue, std::string exchange);

// The consumer's queue and its DLQ, with message TTL and optional expiry.
boost::asio::awaitable<CommonResult<void>> declare_queue_with_ttl(RabbitMQPool& pool, std::string queue,
                                                                  std::string dlq, std::uint64_t message_ttl,
                                                                  std::uint64_t dlq_ttl,
                                                                  std::optional<std::uint64_t> expires);

// A queue with dead-lettering into its DLQ, and the DLQ with a TTL.
boost::asio::awaitable<CommonResult<void>> declare_queue_with_dlq(RabbitMQPool& pool, std::string queue,
                                                                  std::string dlq, std::uint64_t dlq_ttl);

// The consumer's own queue on `exchange`: the first of the candidate names
// ("{base}", "{base}-1", ...) whose queue is missing or has no consumer,
// declared with its DLQ and bound; its name. A queue an earlier run left
// behind has no consumer any more and is taken over, messages and all.
boost::asio::awaitable<CommonResult<std::string>> setup_fanout_consumer_queue(RabbitMQPool& pool, std::string exchange,
                                                                              std::string base_queue,
                                                                              FanoutQueueOptions options);

// Binds `queue` to `exchange` again (binding again changes nothing on the
// broker); when the broker says either is missing, declares it again (the
// queue as the set-up declared it, with `queue_options`) and binds once
// more. Unlike bind_queue, any exchange name.
boost::asio::awaitable<CommonResult<void>> verify_binding(RabbitMQPool& pool, std::string queue, std::string exchange,
                                                          FanoutQueueOptions queue_options);

// A consumer of `queue` on a channel of its own, never a slot's, with
// `prefetch` unacknowledged deliveries at most (0: no limit); its
// deliveries.
boost::asio::awaitable<CommonResult<DeliveryStream>> start_consuming(RabbitMQPool& pool, std::string queue,
                                                                     std::string consumer_tag, std::uint16_t prefetch);

}  // namespace quorvane::rabbitmq
