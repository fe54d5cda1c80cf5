#pragma once
// The program's one broker connection with its channel slots. Every broker
// operation runs on a channel of its own from get_channel() (or
// create_channel()), so no channel state carries over from one operation
// to the next and a refusal, which closes its channel on the broker, hurts
// nothing else.
//
//   auto pool = co_await RabbitMQPool::create({url, 1});        // RabbitMQPool::new
//   auto channel = co_await (*pool)->get_channel();
//   co_await (*pool)->declare_fanout_exchange("palvorine.alerts.evaluated");
//
// - get_channel() takes the slots in round-robin order; a slot's channel is
//   never handed out, it probes: found closed, it is replaced first.
// - create_channel() reconnects a dead connection in place before it opens
//   the channel; callers that meet one outage together cause one reconnect.
// - The connection and each slot sit behind fair asynchronous reader-writer
//   locks (async/shared_mutex.hpp), the slot's taken before the
//   connection's, never the other way round.
// - Nothing here retries or waits between attempts; nothing here logs a
//   failure: callers log or pass on the CommonError (always RabbitMQError).
//
// The pool lives as long as its last holder (the consumer and its binding
// maintenance task).

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/common/src/async/shared_mutex.hpp"
#include "agents/common/src/common_error.hpp"
#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "agents/common/src/rabbitmq/delivery_stream.hpp"
#include "agents/common/src/rabbitmq/fanout_queue_options.hpp"

namespace quorvane::rabbitmq {

struct RabbitMQPoolConfig {
  RabbitMQPoolConfig(std::string broker_url, std::size_t slots) : url(std::move(broker_url)), pool_size(slots) {}
  // As configured; also used for every reconnect.
  std::string url;
  // At least 1.
  std::size_t pool_size;
};

class RabbitMQPool {
 public:
  // Connects and opens the slots' channels (RabbitMQPool::new). Logs
  // "Connecting to RabbitMQ: {}" with the password masked.
  static boost::asio::awaitable<CommonResult<std::shared_ptr<RabbitMQPool>>> create(RabbitMQPoolConfig config);

  RabbitMQPool(const RabbitMQPool&) = delete;
  RabbitMQPool& operator=(const RabbitMQPool&) = delete;

  // A newly opened channel for one operation, owned by the caller.
  boost::asio::awaitable<CommonResult<AmqpChannel>> get_channel();
  // A newly opened channel on the current connection, reconnecting first
  // when the connection is dead.
  boost::asio::awaitable<CommonResult<AmqpChannel>> create_channel();

  // A durable fanout exchange (exchange_binding.cpp).
  boost::asio::awaitable<CommonResult<void>> declare_fanout_exchange(std::string exchange);
  // Binds `queue` to `exchange`, which must be in KNOWN_EXCHANGES, after
  // declaring the exchange (exchange_binding.cpp).
  boost::asio::awaitable<CommonResult<void>> bind_queue(std::string queue, std::string exchange);

  // The consumer's queue and its DLQ, with message TTL and optional expiry
  // (queue_declaration.cpp).
  boost::asio::awaitable<CommonResult<void>> declare_queue_with_ttl(std::string queue, std::string dlq,
                                                                    std::uint64_t message_ttl, std::uint64_t dlq_ttl,
                                                                    std::optional<std::uint64_t> expires);
  // A queue with dead-lettering into its DLQ, and the DLQ with a TTL
  // (queue_declaration.cpp).
  boost::asio::awaitable<CommonResult<void>> declare_queue_with_dlq(std::string queue, std::string dlq,
                                                                    std::uint64_t dlq_ttl);

  // The consumer's own queue on `exchange`: the first of the candidate
  // names ("{base}", "{base}-1", ...) whose queue is missing or has no
  // consumer, declared with its DLQ and bound; its name
  // (queue_selection.cpp).
  boost::asio::awaitable<CommonResult<std::string>> setup_fanout_consumer_queue(std::string exchange,
                                                                                std::string base_queue,
                                                                                FanoutQueueOptions options);
  // Binds `queue` to `exchange` again; when the broker says either is
  // missing, declares it again (the queue as the set-up declared it, with
  // `queue_options`) and binds once more (binding_verification.cpp).
  boost::asio::awaitable<CommonResult<void>> verify_binding(std::string queue, std::string exchange,
                                                            FanoutQueueOptions queue_options);

  // A consumer of `queue` on a channel of its own, with `prefetch`
  // unacknowledged deliveries at most (0: no limit); its deliveries
  // (consuming.cpp).
  boost::asio::awaitable<CommonResult<DeliveryStream>> start_consuming(std::string queue, std::string consumer_tag,
                                                                       std::uint16_t prefetch);

  std::size_t pool_size() const { return channels_.size(); }

 private:
  struct Slot {
    async::SharedMutex lock;
    AmqpChannel channel;
  };
  struct QueuePlan;

  explicit RabbitMQPool(RabbitMQPoolConfig config) : config_(std::move(config)) {}

  boost::asio::awaitable<CommonResult<void>> declare_queue_and_dlq(const QueuePlan& plan);

  RabbitMQPoolConfig config_;
  AmqpClient client_;
  std::vector<std::unique_ptr<Slot>> channels_;
  async::SharedMutex connection_lock_;
  AmqpConnection broker_connection_;
  std::atomic<std::size_t> next_channel_{0};
};

}  // namespace quorvane::rabbitmq
