#include "tests/support/rabbitmq_node.hpp"

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"

namespace quorvane::testing {

namespace {

using rabbitmq::bytes_of;
using rabbitmq::text_of;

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
  if (reply.reply_type != AMQP_RESPONSE_NORMAL) throw std::runtime_error(fmt::format("test client: {} failed", step));
}

// The "reason" of the first entry of an x-death header, or empty.
std::string first_death_reason(const amqp_table_t& headers) {
  for (int i = 0; i < headers.num_entries; ++i) {
    const amqp_table_entry_t& entry = headers.entries[i];
    if (text_of(entry.key) != "x-death" || entry.value.kind != AMQP_FIELD_KIND_ARRAY) continue;
    const amqp_array_t& deaths = entry.value.value.array;
    if (deaths.num_entries == 0 || deaths.entries[0].kind != AMQP_FIELD_KIND_TABLE) return {};
    const amqp_table_t& death = deaths.entries[0].value.table;
    for (int j = 0; j < death.num_entries; ++j) {
      const amqp_table_entry_t& field = death.entries[j];
      if (text_of(field.key) == "reason" &&
          (field.value.kind == AMQP_FIELD_KIND_UTF8 || field.value.kind == AMQP_FIELD_KIND_BYTES))
        return text_of(field.value.value.bytes);
    }
  }
  return {};
}

ProcessResult run_node_script(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  ProcessOptions options;
  options.timeout = limit;
  return run_process(QUORVANE_PEERS "/rabbitmq_node", args, options);
}

void node_script(const std::vector<std::string>& args) {
  const ProcessResult done = run_node_script(args, std::chrono::milliseconds(180000));
  if (done.exit_code != 0)
    throw std::runtime_error("rabbitmq_node " + args.front() + " failed: " + done.err + done.out);
}

}  // namespace

BlockingSession::BlockingSession(std::uint16_t port, std::string_view vhost) : connection_(amqp_new_connection()) {
  amqp_socket_t* socket = amqp_tcp_socket_new(connection_);
  const std::string host(kHost);
  if (socket == nullptr || amqp_socket_open(socket, host.c_str(), port) != AMQP_STATUS_OK) {
    amqp_destroy_connection(connection_);
    throw std::runtime_error("test client: cannot connect");
  }
  const std::string vhost_text(vhost);
  try {
    check(amqp_login(connection_, vhost_text.c_str(), 0, AMQP_DEFAULT_FRAME_SIZE, 0, AMQP_SASL_METHOD_PLAIN, "guest",
                     "guest"),
          "login");
    amqp_channel_open(connection_, 1);
    check(amqp_get_rpc_reply(connection_), "channel.open");
  } catch (...) {
    amqp_destroy_connection(connection_);
    throw;
  }
}

BlockingSession::~BlockingSession() { amqp_destroy_connection(connection_); }

void BlockingSession::expect_reply(std::string_view step) const { check(amqp_get_rpc_reply(connection_), step); }

void BlockingSession::close() const {
  check(amqp_channel_close(connection_, 1, AMQP_REPLY_SUCCESS), "channel.close");
  check(amqp_connection_close(connection_, AMQP_REPLY_SUCCESS), "connection.close");
}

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

RabbitNode RabbitNode::from_env_file(const std::string& dir) {
  std::map<std::string, std::string> values;
  std::ifstream file(dir + "/env");
  for (std::string line; std::getline(file, line);) {
    const std::string prefix = "export ";
    const std::size_t equals = line.find('=');
    if (line.rfind(prefix, 0) != 0 || equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(prefix.size(), equals - prefix.size())] = value;
  }
  RabbitNode node;
  node.port_ = port_of(values["QUORVANE_RABBITMQ_PORT"]);
  node.tls_port_ = port_of(values["QUORVANE_RABBITMQ_TLS_PORT"]);
  node.ca_file_ = values["QUORVANE_RABBITMQ_CA"];
  node.dir_ = values["QUORVANE_RABBITMQ_DIR"];
  if (node.port_ == 0 || node.dir_.empty()) throw std::runtime_error("no RabbitMQ node in " + dir + "/env");
  return node;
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
  return run_node_script(all, std::chrono::milliseconds(60000));
}

void RabbitNode::publish(std::string_view vhost, std::string_view exchange, std::string_view routing_key,
                         const std::vector<std::string>& bodies) const {
  const BlockingSession session(port_, vhost);
  const std::string exchange_text(exchange);
  const std::string key_text(routing_key);
  for (const std::string& body : bodies) {
    if (amqp_basic_publish(session.get(), 1, bytes_of(exchange_text), bytes_of(key_text), 0, 0, nullptr,
                           bytes_of(body)) != AMQP_STATUS_OK)
      throw std::runtime_error("test client: publish failed");
  }
  session.close();
}

void RabbitNode::unbind(std::string_view vhost, std::string_view queue, std::string_view exchange,
                        std::string_view routing_key) const {
  const BlockingSession session(port_, vhost);
  const std::string queue_text(queue);
  const std::string exchange_text(exchange);
  const std::string key_text(routing_key);
  amqp_queue_unbind(session.get(), 1, bytes_of(queue_text), bytes_of(exchange_text), bytes_of(key_text),
                    amqp_empty_table);
  session.expect_reply("queue.unbind");
  session.close();
}

void RabbitNode::delete_exchange(std::string_view vhost, std::string_view exchange) const {
  const BlockingSession session(port_, vhost);
  const std::string exchange_text(exchange);
  amqp_exchange_delete(session.get(), 1, bytes_of(exchange_text), 0);
  session.expect_reply("exchange.delete");
  session.close();
}

void RabbitNode::delete_queue(std::string_view vhost, std::string_view queue) const {
  const BlockingSession session(port_, vhost);
  const std::string queue_text(queue);
  amqp_queue_delete(session.get(), 1, bytes_of(queue_text), 0, 0);
  session.expect_reply("queue.delete");
  session.close();
}

std::optional<GotMessage> RabbitNode::get(std::string_view vhost, std::string_view queue) const {
  const BlockingSession session(port_, vhost);
  const std::string queue_text(queue);
  const amqp_rpc_reply_t reply = amqp_basic_get(session.get(), 1, bytes_of(queue_text), 1);
  check(reply, "basic.get");
  std::optional<GotMessage> got;
  if (reply.reply.id == AMQP_BASIC_GET_OK_METHOD) {
    amqp_message_t message;
    check(amqp_read_message(session.get(), 1, &message, 0), "reading the message");
    got.emplace();
    got->body = text_of(message.body);
    if (message.properties._flags & AMQP_BASIC_HEADERS_FLAG)
      got->death_reason = first_death_reason(message.properties.headers);
    amqp_destroy_message(&message);
  }
  session.close();
  return got;
}

namespace {

std::string own_node_dir() {
  static std::atomic<unsigned> counter{0};
  return fmt::format("/tmp/quorvane-own-node.{}.{}", ::getpid(), counter++);
}

// Starts the node and reads what it wrote, in the order the members need.
std::string started(const std::string& dir) {
  std::filesystem::remove_all(dir);
  node_script({"start", dir});
  return dir;
}

}  // namespace

OwnRabbitNode::OwnRabbitNode() : dir_(started(own_node_dir())), node_(RabbitNode::from_env_file(dir_)) {}

OwnRabbitNode::~OwnRabbitNode() {
  try {
    node_script({"stop", dir_});
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void OwnRabbitNode::restart() const { node_script({"restart", dir_}); }

namespace {

void signal_broker(const std::string& dir, int number) {
  std::ifstream file(dir + "/beam.pid");
  pid_t pid = 0;
  if (!(file >> pid) || pid <= 0 || ::kill(pid, number) != 0)
    throw std::runtime_error("cannot signal the broker's process named in " + dir + "/beam.pid");
}

}  // namespace

void OwnRabbitNode::freeze() const { signal_broker(dir_, SIGSTOP); }
void OwnRabbitNode::thaw() const { signal_broker(dir_, SIGCONT); }

}  // namespace quorvane::testing
