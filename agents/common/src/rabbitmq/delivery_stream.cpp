/*
 * Reads one consumer's deliveries by calling its DeliveryQueue's take() and, when the queue is
 * empty, suspending the coroutine on wait() until something arrives. The stream holds shared
 * references to the channel and the queue. release() drops both and posts a job that ends the
 * consumer. The destructor and move assignment both call release(), and a moved-from stream has a
 * null channel, so it does nothing.
 */
#include "agents/common/src/rabbitmq/delivery_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agents/common/src/rabbitmq/amqp_session.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"
#include "agents/common/src/rabbitmq/delivery_queue.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

DeliveryStream::DeliveryStream(std::shared_ptr<ChannelCore> channel, std::shared_ptr<DeliveryQueue> queue,
                               std::string consumer_tag)
    : channel_(std::move(channel)), queue_(std::move(queue)), consumer_tag_(std::move(consumer_tag)) {}

DeliveryStream& DeliveryStream::operator=(DeliveryStream&& other) noexcept {
  if (this != &other) {
    // The consumer this stream had is ended before the other's is taken over.
    release();
    channel_ = std::move(other.channel_);
    queue_ = std::move(other.queue_);
    consumer_tag_ = std::move(other.consumer_tag_);
  }
  return *this;
}

void DeliveryStream::release() {
  if (!channel_) return;
  // The consumer goes before the channel's own release, which may follow
  // when this was its last holder.
  channel_->jobs().post(
      [id = channel_->id(), tag = consumer_tag_](AmqpSession& session) { session.release_consumer(id, tag); });
  queue_.reset();
  channel_.reset();
}

boost::asio::awaitable<AmqpResult<std::optional<Delivery>>> DeliveryStream::next() {
  // After release() or a move, queue_ is null and next() fails as if the channel were not open.
  if (!queue_) co_return amqp_failure(std::string(kChannelNotOpen));
  const auto queue = queue_;
  // A completed wait only means take() had something at that moment, so the loop calls take()
  // again to get it.
  for (;;) {
    DeliveryQueue::Taken taken = queue->take();
    switch (taken.kind) {
      case DeliveryQueue::Taken::Kind::Delivery: co_return std::move(taken.delivery);
      case DeliveryQueue::Taken::Kind::Ended: co_return std::optional<Delivery>();
      case DeliveryQueue::Taken::Kind::Failed: co_return amqp_failure(std::move(taken.error));
      case DeliveryQueue::Taken::Kind::Empty: break;
    }
    // The initiation captures a plain pointer; the coroutine's reference
    // keeps the queue alive.
    auto* raw = queue.get();
    auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    auto [error] = co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
        [raw](auto handler) { raw->wait(DeliveryQueue::Handler(std::move(handler))); }, token);
    // Any error from the wait, such as operation_aborted from cancel(), ends next() without taking
    // anything.
    if (error) co_return amqp_failure(std::string(kOperationCancelled));
  }
}

}  // namespace quorvane::rabbitmq
