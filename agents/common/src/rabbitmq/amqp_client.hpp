#pragma once
// The AMQP 0-9-1 client the broker code uses, kept to what it needs so the
// library behind it could be replaced without touching its users:
//
//   AmqpClient client;                                              // its own broker thread
//   AmqpResult<AmqpConnection> connection = co_await client.connect(url);
//   AmqpResult<AmqpChannel> channel = co_await connection->open_channel();
//   QueueDeclare declare("name");
//   declare.passive = true;
//   AmqpResult<QueueDeclareOk> declared = co_await channel->queue_declare(std::move(declare));
//   AmqpResult<DeliveryStream> stream = co_await channel->basic_consume(BasicConsume("name"));
//
// Every method waits for the broker's reply (no-wait is never used) and
// fails with the client's error (amqp_error.hpp): a refusal closes the
// channel on the broker, and the error carries the broker's reply code and
// the refused method, its text the code and the broker's reply text.
// Handles are cheap to copy; a channel is closed on the broker (200 "OK")
// when its last handle, stream or delivery is let go. After a reconnect,
// handles of the old connection report not connected and fail without
// sending anything.
//
// The request types have constructors: g++ 12 mishandles an aggregate
// temporary inside a co_await expression (README, "Coroutines and g++ 12").

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "agents/common/src/rabbitmq/amqp_error.hpp"
#include "agents/common/src/rabbitmq/amqp_session.hpp"
#include "agents/common/src/rabbitmq/delivery_stream.hpp"
#include "agents/common/src/rabbitmq/field_table.hpp"

namespace quorvane::rabbitmq {

class BrokerThread;
class ChannelCore;

struct ExchangeDeclare {
  ExchangeDeclare(std::string exchange_name, std::string exchange_type)
      : exchange(std::move(exchange_name)), type(std::move(exchange_type)) {}
  std::string exchange;
  std::string type;
  bool passive = false;
  bool durable = false;
  bool auto_delete = false;
  bool internal = false;
  FieldTable arguments;
};

struct QueueDeclare {
  explicit QueueDeclare(std::string queue_name) : queue(std::move(queue_name)) {}
  std::string queue;
  bool passive = false;
  bool durable = false;
  bool exclusive = false;
  bool auto_delete = false;
  FieldTable arguments;
};

struct QueueDeclareOk {
  std::string queue;
  std::uint32_t message_count = 0;
  std::uint32_t consumer_count = 0;
};

struct QueueDelete {
  explicit QueueDelete(std::string queue_name) : queue(std::move(queue_name)) {}
  std::string queue;
  bool if_unused = false;
  bool if_empty = false;
};

struct QueueBind {
  QueueBind(std::string queue_name, std::string exchange_name)
      : queue(std::move(queue_name)), exchange(std::move(exchange_name)) {}
  std::string queue;
  std::string exchange;
  std::string routing_key;
  FieldTable arguments;
};

struct BasicConsume {
  explicit BasicConsume(std::string queue_name) : queue(std::move(queue_name)) {}
  std::string queue;
  // Empty: the broker makes one up.
  std::string consumer_tag;
  bool no_local = false;
  bool no_ack = false;
  bool exclusive = false;
  FieldTable arguments;
};

class AmqpChannel {
 public:
  // Not connected.
  AmqpChannel() = default;
  explicit AmqpChannel(std::shared_ptr<ChannelCore> core) : core_(std::move(core)) {}

  // Open, as the broker thread last saw it.
  bool is_connected() const;
  // The channel number on its connection (0 for none).
  std::uint16_t number() const;
  // True for two handles of one channel.
  bool same_channel(const AmqpChannel& other) const { return core_ == other.core_; }

  boost::asio::awaitable<AmqpResult<void>> exchange_declare(ExchangeDeclare request) const;
  boost::asio::awaitable<AmqpResult<QueueDeclareOk>> queue_declare(QueueDeclare request) const;
  // The number of messages the queue held.
  boost::asio::awaitable<AmqpResult<std::uint32_t>> queue_delete(QueueDelete request) const;
  boost::asio::awaitable<AmqpResult<void>> queue_bind(QueueBind request) const;
  boost::asio::awaitable<AmqpResult<void>> basic_qos(std::uint16_t prefetch_count, bool global) const;
  // The consumer's deliveries; the stream keeps this channel open.
  boost::asio::awaitable<AmqpResult<DeliveryStream>> basic_consume(BasicConsume request) const;

 private:
  std::shared_ptr<ChannelCore> core_;
};

class AmqpConnection {
 public:
  // Not connected.
  AmqpConnection() = default;
  AmqpConnection(std::shared_ptr<BrokerThread> thread, ConnectionInfo info)
      : thread_(std::move(thread)), info_(std::move(info)) {}

  // Open, as the broker thread last saw it.
  bool is_connected() const;
  // Why it closed (empty while open).
  std::string close_reason() const;

  // A new channel, once the broker has confirmed it. Fails at once on a
  // connection that is not connected.
  boost::asio::awaitable<AmqpResult<AmqpChannel>> open_channel() const;

 private:
  std::shared_ptr<BrokerThread> thread_;
  ConnectionInfo info_;
};

// One broker thread, holding at most one connection at a time: a connect
// replaces the client's previous connection.
class AmqpClient {
 public:
  AmqpClient();

  // Parses `url` (amqp_url.hpp) and connects: TCP or TLS, the AMQP
  // handshake and the login, within the URL's connect timeout (10 s
  // unless it says otherwise). A cancelled wait returns at once; a
  // connection made after all stays the client's until its next connect.
  boost::asio::awaitable<AmqpResult<AmqpConnection>> connect(std::string url) const;

 private:
  std::shared_ptr<BrokerThread> thread_;
};

}  // namespace quorvane::rabbitmq
