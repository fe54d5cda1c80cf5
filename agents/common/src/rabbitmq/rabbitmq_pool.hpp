#pragma once
// The program's one broker connection with its channel slots. Every broker
// operation runs on a channel of its own from get_channel() (or
// create_channel()), so no channel state carries over from one operation
// to the next and a refusal, which closes its channel on the broker, hurts
// nothing else. What the program declares on the broker, and its
// consumer, are operations over the pool (topology.hpp).
//
//   CommonResult<std::shared_ptr<RabbitMQPool>> pool = co_await RabbitMQPool::create({url, 1});
//   CommonResult<AmqpChannel> channel = co_await (*pool)->get_channel();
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
// Why slots, when the program asks for one: they are part of what the pool
// promises its callers and its log (pool_size slots, probed in round-robin
// order, "Replaced closed channel in pool slot {} with new channel" when
// one is found closed), not a cache: no slot's channel ever carries an
// operation. With one slot it is one standing channel whose closing, which
// nothing but a lost connection or the broker's own close causes, shows in
// the log at the next call; more slots would only probe more channels.
//
// The pool lives as long as its last holder (the consumer and its binding
// maintenance task).

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "agents/common/src/async/shared_mutex.hpp"
#include "agents/common/src/common_error.hpp"
#include "agents/common/src/rabbitmq/amqp_client.hpp"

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
  // Connects and opens the slots' channels. Logs "Connecting to RabbitMQ:
  // {}" with the password masked.
  static boost::asio::awaitable<CommonResult<std::shared_ptr<RabbitMQPool>>> create(RabbitMQPoolConfig config);

  RabbitMQPool(const RabbitMQPool&) = delete;
  RabbitMQPool& operator=(const RabbitMQPool&) = delete;

  // A newly opened channel for one operation, owned by the caller.
  boost::asio::awaitable<CommonResult<AmqpChannel>> get_channel();
  // A newly opened channel on the current connection, reconnecting first
  // when the connection is dead.
  boost::asio::awaitable<CommonResult<AmqpChannel>> create_channel();

  std::size_t pool_size() const { return channels_.size(); }

 private:
  struct Slot {
    async::SharedMutex lock;
    AmqpChannel channel;
  };

  explicit RabbitMQPool(RabbitMQPoolConfig config) : config_(std::move(config)) {}

  RabbitMQPoolConfig config_;
  AmqpClient client_;
  std::vector<std::unique_ptr<Slot>> channels_;
  async::SharedMutex connection_lock_;
  AmqpConnection broker_connection_;
  std::atomic<std::size_t> next_channel_{0};
};

}  // namespace quorvane::rabbitmq
