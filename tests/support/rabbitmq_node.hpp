#pragma once
// The private RabbitMQ node of the tests (tests/peers/rabbitmq_node), as
// scripts/test starts it and passes it on in the environment, with
// helpers to reach it: URLs, rabbitmqctl, and plain blocking calls that
// publish or take topology away (what the client under test cannot do).
// Tests reach it through QUORVANE_NEED_RABBITMQ (broker_test_support.hpp).

#include <amqp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.hpp"

namespace quorvane::testing {

// A logged-in guest connection to `vhost` on 127.0.0.1:`port` with channel
// 1 open, through rabbitmq-c's blocking calls, for what the client under
// test does not do (and for benchmarks beside it); throws when a step
// fails.
class BlockingSession {
 public:
  BlockingSession(std::uint16_t port, std::string_view vhost);
  BlockingSession(const BlockingSession&) = delete;
  BlockingSession& operator=(const BlockingSession&) = delete;
  ~BlockingSession();

  amqp_connection_state_t get() const { return connection_; }

  // Throws unless the last method call on it was answered normally.
  void expect_reply(std::string_view step) const;

  // The close waits for the broker, so everything sent before has arrived.
  void close() const;

 private:
  amqp_connection_state_t connection_;
};

// A message taken from a queue with basic.get.
struct GotMessage {
  std::string body;
  // The reason of the first x-death entry, empty without one.
  std::string death_reason;
};

class RabbitNode {
 public:
  // The node named by the environment, or null.
  static const RabbitNode* find();
  // The node whose `rabbitmq_node start DIR` wrote DIR/env; throws when the
  // file does not name one.
  static RabbitNode from_env_file(const std::string& dir);
  // Why find() is null.
  static std::string missing_text();
  // True under scripts/test, where the node must be there.
  static bool required();

  std::uint16_t port() const { return port_; }
  std::uint16_t tls_port() const { return tls_port_; }
  // The test CA the TLS listener's certificate is signed by.
  const std::string& ca_file() const { return ca_file_; }

  // amqp://guest:guest@127.0.0.1:{port}/{vhost}
  std::string url(std::string_view vhost) const;
  // The same with another user and password, written as given.
  std::string url_as(std::string_view userinfo, std::string_view vhost) const;
  // amqps://guest:guest@{host}:{tls port}/{vhost}
  std::string tls_url(std::string_view host, std::string_view vhost) const;

  // rabbitmqctl (quiet) with `args`.
  ProcessResult ctl(const std::vector<std::string>& args) const;

  // Publishes `bodies` to `exchange` with `routing_key` on a connection of
  // its own (rabbitmq-c's blocking calls); throws when that fails.
  void publish(std::string_view vhost, std::string_view exchange, std::string_view routing_key,
               const std::vector<std::string>& bodies) const;

  // Each on a connection of its own, like publish(); throws when the
  // broker refuses (deleting what does not exist succeeds).
  void unbind(std::string_view vhost, std::string_view queue, std::string_view exchange,
              std::string_view routing_key = "") const;
  // Drops the exchange's bindings with it.
  void delete_exchange(std::string_view vhost, std::string_view exchange) const;
  // Drops its messages and bindings; cancels its consumers.
  void delete_queue(std::string_view vhost, std::string_view queue) const;
  // The next message of `queue`, acknowledged at once; none when it is
  // empty.
  std::optional<GotMessage> get(std::string_view vhost, std::string_view queue) const;

 private:
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
  std::string ca_file_;
  std::string dir_;
};

// A RabbitMQ node of a test's own (tests/peers/rabbitmq_node), for what
// must not happen to the shared one, such as a restart. Stopped when it
// goes.
class OwnRabbitNode {
 public:
  // Starts it in a fresh folder; throws when it does not start.
  OwnRabbitNode();
  OwnRabbitNode(const OwnRabbitNode&) = delete;
  OwnRabbitNode& operator=(const OwnRabbitNode&) = delete;
  ~OwnRabbitNode();

  const RabbitNode& node() const { return node_; }
  // Stops it and starts it again on the same ports, with what it keeps on
  // disk.
  void restart() const;
  // Stops the broker's process (SIGSTOP), as a hung broker would be: its
  // connections stay open and nothing on them is answered, until thaw().
  void freeze() const;
  void thaw() const;

 private:
  std::string dir_;
  RabbitNode node_;
};

}  // namespace quorvane::testing
