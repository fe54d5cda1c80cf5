#pragma once
// The broker thread's side of one connection after another (each a new
// generation): the rabbitmq-c connection, the table of its channels, and
// the dispatch of every frame the broker sends. Used only on the broker
// thread (see broker_thread.hpp); every operation answers through a Reply
// or a callback, never by waiting for the broker.
//
// What it adds to rabbitmq-c, all needed against a real broker:
// - several requests in flight on different channels, each answered by the
//   broker's reply on its channel (rabbitmq-c's own calls wait for one at a
//   time and block the thread);
// - channel.close and connection.close from the broker answered with
//   close-ok, and the reason kept as the channel's or connection's error;
// - nothing sent on a channel the broker has closed (that would make it
//   close the whole connection with 504 CHANNEL_ERROR): acknowledgements
//   and closes on such a channel fail here;
// - channel numbers used again once a channel is closed on both sides;
// - a consumer cancelled by the broker ends its delivery stream;
// - every reply awaited for at most 30 seconds; a broker that does not
//   answer loses the connection;
// - reading paused while a delivery stream is full (delivery_queue.hpp),
//   with heartbeats still sent.

#include <amqp.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_error.hpp"
#include "agents/common/src/rabbitmq/amqp_url.hpp"
#include "agents/common/src/rabbitmq/broker_call.hpp"
#include "agents/common/src/rabbitmq/channel_core.hpp"
#include "agents/common/src/rabbitmq/link_status.hpp"

namespace quorvane::rabbitmq {

class DeliveryQueue;
class JobQueue;
class DeliveryStream;

// How long the broker may take to answer a request.
inline constexpr std::chrono::seconds kReplyTimeout{30};

// A connection as its handles know it.
struct ConnectionInfo {
  std::uint64_t generation = 0;
  std::shared_ptr<const LinkStatus> status;
};

class AmqpSession {
 public:
  // A request's outcome: the broker's reply, or (reply null) the error;
  // the error is empty beside a reply.
  using Answer = std::function<void(const amqp_method_t* reply, const AmqpError& error)>;

  // `jobs` is the queue of the thread this session runs on.
  explicit AmqpSession(std::shared_ptr<JobQueue> jobs);
  AmqpSession(const AmqpSession&) = delete;
  AmqpSession& operator=(const AmqpSession&) = delete;
  ~AmqpSession();

  // The broker thread's loop.
  // The socket to wait on for input, or -1 (none, or reading paused).
  int socket_fd() const;
  // The library holds input already read: do not sleep.
  bool input_pending() const;
  // How long the loop may sleep before service() must run again.
  int wait_ms() const;
  // Reads and dispatches what arrived, keeps heartbeats and reply times.
  void service();
  // Closes the connection; every operation after it fails.
  void stop();

  // Operations.
  void connect(const AmqpTarget& target, const Reply<AmqpResult<ConnectionInfo>>& reply);
  void open_channel(std::uint64_t generation, const Reply<AmqpResult<std::shared_ptr<ChannelCore>>>& reply);
  // Sends `method` with `fields` on the channel and answers with the reply
  // `expected`, or fails at once when the channel is not open.
  void request(const ChannelCore& channel, amqp_method_number_t method, void* fields, amqp_method_number_t expected,
               Answer answer);
  // basic.consume; on consume-ok the stream exists and deliveries flow.
  void consume(const std::shared_ptr<ChannelCore>& channel, amqp_basic_consume_t& fields,
               const Reply<AmqpResult<DeliveryStream>>& reply);
  // basic.ack / basic.nack of one delivery (no reply); nothing is sent on
  // a channel that is no longer open.
  void settle(const ChannelCore& channel, std::uint64_t delivery_tag, bool ack, bool requeue);
  // The last handle of a channel or a stream let go.
  void release_channel(const ChannelId& id);
  void release_consumer(const ChannelId& id, const std::string& consumer_tag);

 private:
  enum class Phase : std::uint8_t { Opening, Open, Closing };

  struct Pending {
    amqp_method_number_t expected;
    std::chrono::steady_clock::time_point deadline;
    Answer answer;
  };

  struct Consumer {
    std::string tag;
    std::shared_ptr<DeliveryQueue> queue;
  };

  struct Channel {
    std::uint64_t serial = 0;
    Phase phase = Phase::Opening;
    std::shared_ptr<LinkStatus> status;
    std::weak_ptr<ChannelCore> core;
    std::deque<Pending> pending;
    std::vector<Consumer> consumers;
  };

  // The open channel `id` names, or null.
  Channel* find_open(const ChannelId& id);
  std::uint16_t allocate_number();
  // Sends and queues the wait for the reply; a failed send loses the
  // connection (which answers the wait).
  void send_request(std::uint16_t number, amqp_method_number_t method, void* fields, amqp_method_number_t expected,
                    Answer answer);
  // Sends a method that has no reply; false (and the connection lost) when
  // the send failed.
  bool send_one_way(std::uint16_t number, amqp_method_number_t method, void* fields);

  void dispatch(const amqp_frame_t& frame);
  void on_broker_close(std::uint16_t number, const amqp_method_t& method);
  void on_deliver(std::uint16_t number, const amqp_basic_deliver_t& deliver);
  void on_cancel(std::uint16_t number, const amqp_basic_cancel_t& cancel);
  // Ends a channel: its status, its waits, its streams; frees its number.
  void end_channel(std::uint16_t number, const AmqpError& reason);
  void lose_connection(const AmqpError& reason);
  // Tells what waits on an ended channel why: its status, its streams,
  // its requests.
  static void fail_channel(Channel& channel, const AmqpError& reason);

  bool reading_paused() const;
  void keep_alive_while_paused();
  void resume_reading();
  void check_deadlines();

  std::shared_ptr<JobQueue> jobs_;
  bool stopped_ = false;

  amqp_connection_state_t connection_ = nullptr;
  std::uint64_t generation_ = 0;
  std::shared_ptr<LinkStatus> status_;
  std::uint16_t heartbeat_seconds_ = 0;
  std::vector<bool> number_used_;
  std::map<std::uint16_t, Channel> channels_;
  std::uint64_t last_serial_ = 0;

  bool paused_ = false;
  std::chrono::steady_clock::time_point paused_since_;
  std::chrono::steady_clock::time_point last_heartbeat_;
};

}  // namespace quorvane::rabbitmq
