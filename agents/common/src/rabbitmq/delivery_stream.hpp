#pragma once
// The deliveries of one consumer, in the order the broker sent them.
//
//   for (;;) {
//     AmqpResult<std::optional<Delivery>> next = co_await stream.next();
//     if (!next) { ... next.error().text: the channel or connection failed ... }
//     if (!*next) { ... the broker cancelled the consumer (its queue was deleted) ... }
//     ... (*next)->body() ...;
//     AmqpResult<void> acked = (*next)->ack();   // not awaited: sent by the broker thread
//   }
//
// The stream keeps its channel open, also after the channel handle that
// started it is gone. Letting the stream go cancels the consumer, and
// closes the channel when nothing else holds it; deliveries not yet
// acknowledged then go back to the queue.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "agents/common/src/rabbitmq/amqp_error.hpp"
#include "agents/common/src/rabbitmq/delivery.hpp"

namespace quorvane::rabbitmq {

class ChannelCore;
class DeliveryQueue;

class DeliveryStream {
 public:
  DeliveryStream(std::shared_ptr<ChannelCore> channel, std::shared_ptr<DeliveryQueue> queue, std::string consumer_tag);
  DeliveryStream(DeliveryStream&& other) noexcept = default;
  DeliveryStream& operator=(DeliveryStream&& other) noexcept;
  DeliveryStream(const DeliveryStream&) = delete;
  DeliveryStream& operator=(const DeliveryStream&) = delete;
  ~DeliveryStream() { release(); }

  // The tag the broker knows the consumer by.
  const std::string& consumer_tag() const { return consumer_tag_; }

  // The next delivery (waiting for it); nothing once the broker has
  // cancelled the consumer and every delivery before that was taken; an
  // error once the channel or the connection failed (deliveries not yet
  // taken are then dropped: the broker delivers them again). A cancelled
  // wait takes nothing and fails with "operation cancelled".
  boost::asio::awaitable<AmqpResult<std::optional<Delivery>>> next();

  // Lets the consumer go now, as the destructor would.
  void release();

 private:
  std::shared_ptr<ChannelCore> channel_;
  std::shared_ptr<DeliveryQueue> queue_;
  std::string consumer_tag_;
};

}  // namespace quorvane::rabbitmq
