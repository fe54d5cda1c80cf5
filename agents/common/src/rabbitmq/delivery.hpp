#pragma once
// One message a consumer received, with what it takes to settle it with
// the broker. The channel it came on stays open while the delivery lives.

#include <cstdint>
#include <memory>
#include <string>

#include "agents/common/src/rabbitmq/amqp_error.hpp"

namespace quorvane::rabbitmq {

class ChannelCore;

class Delivery {
 public:
  Delivery(std::shared_ptr<ChannelCore> channel, std::uint64_t delivery_tag, bool redelivered, std::string exchange,
           std::string routing_key, std::string body);

  const std::string& body() const { return body_; }
  std::uint64_t delivery_tag() const { return delivery_tag_; }
  bool redelivered() const { return redelivered_; }
  const std::string& exchange() const { return exchange_; }
  const std::string& routing_key() const { return routing_key_; }

  // Acknowledges this delivery alone. Does not wait: the broker thread
  // sends it after whatever was asked of it before. Fails at once, sending
  // nothing, when the channel is no longer open (the broker then delivers
  // the message again); a channel that closes before the broker thread
  // gets to it sends nothing either.
  AmqpResult<void> ack() const;
  // Refuses this delivery alone; without requeue the broker dead-letters
  // it. Sent and refused like ack().
  AmqpResult<void> nack(bool requeue) const;

  // The bytes it holds, for the bound of a delivery stream.
  std::size_t size() const { return body_.size() + exchange_.size() + routing_key_.size(); }

 private:
  AmqpResult<void> settle(bool ack, bool requeue) const;

  std::shared_ptr<ChannelCore> channel_;
  std::uint64_t delivery_tag_;
  bool redelivered_;
  std::string exchange_;
  std::string routing_key_;
  std::string body_;
};

}  // namespace quorvane::rabbitmq
