/*
 * Builds the one shared broker connection and its fixed set of channel slots, then hands each
 * operation a newly opened channel of its own. create() connects once and opens pool_size slot
 * channels straight on that connection. get_channel() picks a slot in round-robin order, probes
 * the slot's standing channel and replaces it if it is closed, then asks create_channel() for the
 * caller's channel. create_channel() checks the connection under a shared lock, reconnects under
 * the exclusive lock when the connection is dead, and opens the channel under a shared lock. A
 * slot's lock is held while the connection's lock is taken, never the other way round.
 */
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

#include <fmt/format.h>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"
#include "agents/common/src/url_mask.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

// A lock wait cancelled at shutdown: the operation ends without its channel.
Failure<CommonError> cancelled() {
  return rabbitmq_error(fmt::format("Failed to create channel: {}", kOperationCancelled));
}

}  // namespace

asio::awaitable<CommonResult<std::shared_ptr<RabbitMQPool>>> RabbitMQPool::create(RabbitMQPoolConfig config) {
  // A size of zero is refused before connecting, because get_channel() takes the counter modulo
  // the slot count.
  if (config.pool_size == 0) co_return rabbitmq_error("The pool needs at least one channel slot (pool_size is 0)");
  log::info("Connecting to RabbitMQ: {}", mask_url(config.url));
  std::shared_ptr<RabbitMQPool> pool(new RabbitMQPool(std::move(config)));
  auto connection = co_await pool->client_.connect(pool->config_.url);
  if (!connection) co_return rabbitmq_error(fmt::format("Failed to connect: {}", connection.error().text));
  log::info("Connected to RabbitMQ");

  // Straight on the new connection: nothing to reconnect yet.
  for (std::size_t index = 0; index < pool->config_.pool_size; ++index) {
    auto channel = co_await connection->open_channel();
    if (!channel) co_return rabbitmq_error(fmt::format("Failed to create channel {}: {}", index, channel.error().text));
    log::debug("Created channel {}", index);
    auto slot = std::make_unique<Slot>();
    slot->channel = std::move(*channel);
    pool->channels_.push_back(std::move(slot));
  }
  // The connection is stored only after every slot channel has opened; any failure above returns
  // an error, and the half-built pool is dropped with it.
  pool->broker_connection_ = std::move(*connection);
  co_return pool;
}

asio::awaitable<CommonResult<AmqpChannel>> RabbitMQPool::get_channel() {
  // Wraps to 0 after its largest value; the modulo keeps the order.
  const std::size_t index = next_channel_.fetch_add(1, std::memory_order_relaxed) % channels_.size();
  Slot& slot = *channels_[index];
  {
    // Most calls find the slot's channel open and stop inside this block, so concurrent callers on
    // one slot share the read lock.
    const async::SharedLock read = co_await slot.lock.lock_shared();
    if (!read.owns_lock()) co_return cancelled();
    if (slot.channel.is_connected()) {
      auto fresh = co_await create_channel();
      co_return fresh;
    }
  }
  // The read lock's scope has ended by this point; a shared lock is not upgraded in place.
  const async::UniqueLock write = co_await slot.lock.lock();
  if (!write.owns_lock()) co_return cancelled();
  // Another caller may have replaced it while this one waited.
  if (slot.channel.is_connected()) {
    auto fresh = co_await create_channel();
    co_return fresh;
  }
  // The replacement comes from create_channel(), so a dead connection is reconnected first; on
  // failure the closed channel stays in the slot.
  auto replacement = co_await create_channel();
  if (!replacement)
    co_return rabbitmq_error(
        fmt::format("Failed to create replacement channel for slot {}: {}", index, replacement.error()));
  log::warn("Replaced closed channel in pool slot {} with new channel", index);
  slot.channel = std::move(*replacement);
  // The slot's channel is only probed, so the caller still gets a separate channel.
  auto fresh = co_await create_channel();
  co_return fresh;
}

asio::awaitable<CommonResult<AmqpChannel>> RabbitMQPool::create_channel() {
  bool connected = false;
  {
    const async::SharedLock read = co_await connection_lock_.lock_shared();
    if (!read.owns_lock()) co_return cancelled();
    connected = broker_connection_.is_connected();
  }
  if (!connected) {
    const async::UniqueLock write = co_await connection_lock_.lock();
    if (!write.owns_lock()) co_return cancelled();
    // One reconnect per outage: whoever queued behind it finds it done.
    if (!broker_connection_.is_connected()) {
      log::warn("RabbitMQ connection is dead, attempting to reconnect...");
      auto reconnected = co_await client_.connect(config_.url);
      if (!reconnected)
        co_return rabbitmq_error(fmt::format("Failed to reconnect to RabbitMQ: {}", reconnected.error().text));
      broker_connection_ = std::move(*reconnected);
      log::info("Successfully reconnected to RabbitMQ");
    }
  }
  const async::SharedLock read = co_await connection_lock_.lock_shared();
  if (!read.owns_lock()) co_return cancelled();
  const AmqpConnection connection = broker_connection_;
  auto channel = co_await connection.open_channel();
  if (!channel) co_return rabbitmq_error(fmt::format("Failed to create channel: {}", channel.error().text));
  co_return std::move(*channel);
}

}  // namespace quorvane::rabbitmq
