#include "tests/support/rabbitmq_node.hpp"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace quorvane::testing {

namespace {

constexpr std::string_view kHost = "127.0.0.1";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::uint16_t port_of(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return 0;
  return static_cast<std::uint16_t>(value);
}

// A vhost name as one path segment.
std::string path_segment(std::string_view vhost) {
  std::string out;
  for (const char c : vhost) {
    if (c == '/' || c == '%') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

void check(const amqp_rpc_reply_t& reply, std::string_view step) {
  if (reply.reply_type != AMQP_RESPONSE_NORMAL)
    throw std::runtime_error(fmt::format("test publisher: {} failed", step));
}

}  // namespace

const RabbitNode* RabbitNode::find() {
  static const std::optional<RabbitNode> node = []() -> std::optional<RabbitNode> {
    RabbitNode found;
    found.port_ = port_of(env("QUORVANE_RABBITMQ_PORT"));
    found.tls_port_ = port_of(env("QUORVANE_RABBITMQ_TLS_PORT"));
    found.ca_file_ = env("QUORVANE_RABBITMQ_CA");
    found.dir_ = env("QUORVANE_RABBITMQ_DIR");
    if (found.port_ == 0 || found.tls_port_ == 0 || found.ca_file_.empty() || found.dir_.empty()) return std::nullopt;
    return found;
  }();
  return node ? &*node : nullptr;
}

std::string RabbitNode::missing_text() {
  return "no RabbitMQ node: QUORVANE_RABBITMQ_PORT, QUORVANE_RABBITMQ_TLS_PORT, QUORVANE_RABBITMQ_CA and "
         "QUORVANE_RABBITMQ_DIR name the test node that scripts/test starts (tests/peers/rabbitmq_node start DIR, "
         "then source DIR/env)";
}

bool RabbitNode::required() { return env("QUORVANE_RABBITMQ_REQUIRED") == "1"; }

std::string RabbitNode::url(std::string_view vhost) const { return url_as("guest:guest", vhost); }

std::string RabbitNode::url_as(std::string_view userinfo, std::string_view vhost) const {
  return fmt::format("amqp://{}@{}:{}/{}", userinfo, kHost, port_, path_segment(vhost));
}

std::string RabbitNode::tls_url(std::string_view host, std::string_view vhost) const {
  return fmt::format("amqps://guest:guest@{}:{}/{}", host, tls_port_, path_segment(vhost));
}

ProcessResult RabbitNode::ctl(const std::vector<std::string>& args) const {
  std::vector<std::string> all{"ctl", dir_};
  all.insert(all.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(60000);
  return run_process(QUORVANE_PEERS "/rabbitmq_node", all, options);
}

void RabbitNode::publish(std::string_view vhost, std::string_view exchange, std::string_view routing_key,
                         const std::vector<std::string>& bodies) const {
  amqp_connection_state_t connection = amqp_new_connection();
  struct Closer {
    amqp_connection_state_t connection;
    ~Closer() { amqp_destroy_connection(connection); }
  } closer{connection};
  amqp_socket_t* socket = amqp_tcp_socket_new(connection);
  const std::string host(kHost);
  if (socket == nullptr || amqp_socket_open(socket, host.c_str(), port_) != AMQP_STATUS_OK)
    throw std::runtime_error("test publisher: cannot connect");
  const std::string vhost_text(vhost);
  check(amqp_login(connection, vhost_text.c_str(), 0, AMQP_DEFAULT_FRAME_SIZE, 0, AMQP_SASL_METHOD_PLAIN, "guest",
                   "guest"),
        "login");
  amqp_channel_open(connection, 1);
  check(amqp_get_rpc_reply(connection), "channel.open");
  const std::string exchange_text(exchange);
  const std::string key_text(routing_key);
  for (const std::string& body : bodies) {
    const amqp_bytes_t bytes{body.size(), const_cast<char*>(body.data())};
    if (amqp_basic_publish(connection, 1, amqp_cstring_bytes(exchange_text.c_str()),
                           amqp_cstring_bytes(key_text.c_str()), 0, 0, nullptr, bytes) != AMQP_STATUS_OK)
      throw std::runtime_error("test publisher: publish failed");
  }
  // The close waits for the broker, so everything sent has arrived.
  check(amqp_channel_close(connection, 1, AMQP_REPLY_SUCCESS), "channel.close");
  check(amqp_connection_close(connection, AMQP_REPLY_SUCCESS), "connection.close");
}

}  // namespace quorvane::testing
