#pragma once
// One message a consumer received, with what it takes to settle it with
// the broker. The channel it came on stays open while the delivery lives.

#include <boost/asio/awaitable.hpp>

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

  // Acknowledges this delivery alone. Fails without sending anything when
  // its channel is no longer open (the broker then delivers it again).
  boost::asio::awaitable<AmqpResult<void>> ack() const;
  // Refuses this delivery alone; without requeue the broker dead-letters
  // it. Fails like ack() on a channel that is no longer open.
  boost::asio::awaitable<AmqpResult<void>> nack(bool requeue) const;

  // The bytes it holds, for the bound of a delivery stream.
  std::size_t size() const { return body_.size() + exchange_.size() + routing_key_.size(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
  std::uint64_t delivery_tag_;
  bool redelivered_;
  std::string exchange_;
  std::string routing_key_;
  std::string body_;
};

}  // namespace quorvane::rabbitmq
