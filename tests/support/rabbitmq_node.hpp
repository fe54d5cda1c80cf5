#pragma once
// The private RabbitMQ node of the tests (tests/peers/rabbitmq_node), as
// scripts/test starts it and passes it on in the environment, with
// helpers to reach it: URLs, rabbitmqctl, and a plain blocking publisher.
// Tests reach it through QUORVANE_NEED_RABBITMQ (broker_test_support.hpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.hpp"

namespace quorvane::testing {

class RabbitNode {
 public:
  // The node named by the environment, or null.
  static const RabbitNode* find();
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

 private:
  std::uint16_t port_ = 0;
  std::uint16_t tls_port_ = 0;
  std::string ca_file_;
  std::string dir_;
};

}  // namespace quorvane::testing
