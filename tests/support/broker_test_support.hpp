#pragma once
// Driving the broker client and the channel pool from a test against the
// private RabbitMQ node: coroutines run on a small worker pool and are
// waited for with a time limit.
//
// Under scripts/test (QUORVANE_RABBITMQ_REQUIRED=1) a test that needs the
// node fails when it is missing; run by hand without it, it is skipped:
//
//   TEST(Broker, Something) {
//     QUORVANE_NEED_RABBITMQ(node);
//     ... node->url("quorvane-pool") ...
//   }
//
//   asio::thread_pool workers(2);
//   auto pool = make_pool(workers, node->url("quorvane-pool"));
//   auto channel = run_task(workers, [&]() -> asio::awaitable<CommonResult<AmqpChannel>> {
//     auto fresh = co_await pool->get_channel();
//     co_return fresh;
//   });

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "agents/common/src/rabbitmq/topology.hpp"
#include "tests/support/async_test_support.hpp"
#include "tests/support/rabbitmq_node.hpp"

#define QUORVANE_NEED_RABBITMQ(node)                                                     \
  const ::quorvane::testing::RabbitNode* node = ::quorvane::testing::RabbitNode::find(); \
  if (node == nullptr) {                                                                 \
    if (::quorvane::testing::RabbitNode::required()) {                                   \
      FAIL() << ::quorvane::testing::RabbitNode::missing_text();                         \
    }                                                                                    \
    GTEST_SKIP() << ::quorvane::testing::RabbitNode::missing_text();                     \
  }

namespace quorvane::testing {

// A name no other test (or run of this test) uses: `base` with the test's
// name and the process id.
inline std::string unique_name(std::string_view base) {
  static std::atomic<unsigned> counter{0};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->name()) : std::string("test");
  for (char& c : name)
    if (c == '/') c = '-';
  return fmt::format("{}.{}.{}.{}", base, name, ::getpid(), counter++);
}

// Runs the coroutine `make()` returns and waits for its result. `make`
// lives until then, so its captures may be references.
template <class Make>
auto run_task(boost::asio::thread_pool& workers, Make make, std::chrono::milliseconds limit = 3 * kEventDeadline) {
  return run_within(workers, make(), limit);
}

// A pool of `slots` on `url`; throws when it cannot be made.
inline std::shared_ptr<rabbitmq::RabbitMQPool> make_pool(boost::asio::thread_pool& workers, const std::string& url,
                                                         std::size_t slots = 1) {
  auto pool = run_task(workers, [&]() -> boost::asio::awaitable<CommonResult<std::shared_ptr<rabbitmq::RabbitMQPool>>> {
    auto made = co_await rabbitmq::RabbitMQPool::create(rabbitmq::RabbitMQPoolConfig(url, slots));
    co_return made;
  });
  if (!pool) throw std::runtime_error("no pool: " + pool.error().display());
  return std::move(*pool);
}

// A client connected to `url`, kept with its connection.
struct TestConnection {
  rabbitmq::AmqpClient client;
  rabbitmq::AmqpConnection connection;

  // A new channel; throws when none opens.
  rabbitmq::AmqpChannel channel(boost::asio::thread_pool& workers) const {
    auto opened = run_task(workers, [&]() -> boost::asio::awaitable<rabbitmq::AmqpResult<rabbitmq::AmqpChannel>> {
      auto channel = co_await connection.open_channel();
      co_return channel;
    });
    if (!opened) throw std::runtime_error("no channel: " + opened.error().text);
    return std::move(*opened);
  }
};

inline TestConnection connect_client(boost::asio::thread_pool& workers, const std::string& url) {
  TestConnection connected;
  auto connection = run_task(workers, [&]() -> boost::asio::awaitable<rabbitmq::AmqpResult<rabbitmq::AmqpConnection>> {
    auto made = co_await connected.client.connect(url);
    co_return made;
  });
  if (!connection) throw std::runtime_error("connect failed: " + connection.error().text);
  connected.connection = std::move(*connection);
  return connected;
}

// The queue as a passive declaration sees it.
inline rabbitmq::AmqpResult<rabbitmq::QueueDeclareOk> inspect_queue(boost::asio::thread_pool& workers,
                                                                    const TestConnection& connection,
                                                                    const std::string& queue) {
  const rabbitmq::AmqpChannel channel = connection.channel(workers);
  return run_task(workers, [&]() -> boost::asio::awaitable<rabbitmq::AmqpResult<rabbitmq::QueueDeclareOk>> {
    rabbitmq::QueueDeclare declare(queue);
    declare.passive = true;
    auto declared = co_await channel.queue_declare(std::move(declare));
    co_return declared;
  });
}

// A passive declaration of `exchange`: success when it exists.
inline rabbitmq::AmqpResult<void> exchange_exists(boost::asio::thread_pool& workers, const TestConnection& connection,
                                                  const std::string& exchange) {
  const rabbitmq::AmqpChannel channel = connection.channel(workers);
  return run_task(workers, [&]() -> boost::asio::awaitable<rabbitmq::AmqpResult<void>> {
    rabbitmq::ExchangeDeclare declare(exchange, "fanout");
    declare.passive = true;
    auto declared = co_await channel.exchange_declare(std::move(declare));
    co_return declared;
  });
}

// The line of `rabbitmqctl list_queues name arguments --formatter json`
// for `queue` ({"name":"...","arguments":[["x-message-ttl","long",5000],...]}),
// or empty.
inline std::string listed_queue(const RabbitNode& node, std::string_view vhost, const std::string& queue) {
  const ProcessResult listed =
      node.ctl({"list_queues", "-p", std::string(vhost), "name", "arguments", "--formatter", "json"});
  const std::string key = "{\"name\":\"" + queue + "\",";
  const std::size_t start = listed.out.find(key);
  if (start == std::string::npos) return {};
  return listed.out.substr(start, listed.out.find('\n', start) - start);
}

// Declares `request` on a channel of `connection`'s own, the way another
// program might; throws when the broker refuses.
inline void declare_queue_on(boost::asio::thread_pool& workers, const TestConnection& connection,
                             rabbitmq::QueueDeclare request) {
  const std::string queue = request.queue;
  const rabbitmq::AmqpChannel channel = connection.channel(workers);
  auto declared = run_task(workers, [&]() -> boost::asio::awaitable<rabbitmq::AmqpResult<rabbitmq::QueueDeclareOk>> {
    auto ok = co_await channel.queue_declare(std::move(request));
    co_return ok;
  });
  if (!declared) throw std::runtime_error("declaring " + queue + " failed: " + declared.error().text);
}

// Every queue of `vhost` as `rabbitmqctl list_queues name arguments
// --formatter json` lists them, one a line: a listing serves many look-ups,
// as rabbitmqctl takes a second each time.
inline std::string list_queues(const RabbitNode& node, std::string_view vhost) {
  const ProcessResult listed =
      node.ctl({"list_queues", "-p", std::string(vhost), "name", "arguments", "--formatter", "json"});
  if (listed.exit_code != 0) throw std::runtime_error("rabbitmqctl list_queues failed: " + listed.err);
  return listed.out;
}

// The arguments of `queue` in such a listing, one "[key,type,value]" text
// each, sorted; empty when the queue is not listed.
inline std::vector<std::string> arguments_of(const std::string& listing, const std::string& queue) {
  std::vector<std::string> out;
  const std::string key = "{\"name\":\"" + queue + "\",";
  const std::size_t line = listing.find(key);
  if (line == std::string::npos) return out;
  const std::string listed = listing.substr(line, listing.find('\n', line) - line);
  const std::size_t start = listed.find("\"arguments\":[");
  if (start == std::string::npos) return out;
  std::size_t at = start + 13;
  while ((at = listed.find('[', at)) != std::string::npos) {
    const std::size_t end = listed.find(']', at);
    out.push_back(listed.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Queue options for these tests: a sample with the values the broker
// consumer sets its queue up with.
inline rabbitmq::FanoutQueueOptions sample_queue_options() {
  rabbitmq::FanoutQueueOptions options;
  options.expires = 120000;
  options.dlq_ttl = 60000;
  options.message_ttl = 5000;
  options.max_attempts = 10;
  return options;
}

// What arguments_of() finds for a queue declared with `options` (and an
// expiry), and for its DLQ.
inline std::vector<std::string> consumer_queue_arguments(const std::string& queue,
                                                         const rabbitmq::FanoutQueueOptions& options) {
  std::vector<std::string> out = {
      R"(["x-dead-letter-exchange","longstr",""])",
      R"(["x-dead-letter-routing-key","longstr",")" + queue + R"(.dlq"])",
      fmt::format(R"(["x-message-ttl","long",{}])", options.message_ttl),
      fmt::format(R"(["x-expires","long",{}])", options.expires.value()),
  };
  std::sort(out.begin(), out.end());
  return out;
}
inline std::vector<std::string> consumer_dlq_arguments(const rabbitmq::FanoutQueueOptions& options) {
  std::vector<std::string> out = {
      fmt::format(R"(["x-message-ttl","long",{}])", options.dlq_ttl),
      fmt::format(R"(["x-expires","long",{}])", options.expires.value()),
  };
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvane::testing

// ---------------------------------------------------------------------------
// What rabbitmqctl lists, for the alert consumer's tests (tests/core/broker).
// ---------------------------------------------------------------------------

#include <optional>

namespace quorvane::testing {

// The pids of the connections to `vhost`. rabbitmqctl list_connections
// lists every virtual host's connections (it has no -p), so each line
// names its own and the others are left out.
inline std::vector<std::string> connection_pids(const RabbitNode& node, const std::string& vhost) {
  const ProcessResult listed = node.ctl({"list_connections", "vhost", "pid"});
  std::vector<std::string> pids;
  std::size_t at = 0;
  const std::string& out = listed.out;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != vhost) continue;
    pids.push_back(line.substr(tab + 1));
  }
  return pids;
}

// `rabbitmqctl list_queues -p VHOST name messages_ready messages_unacknowledged`
// for `queue`: {ready, unacknowledged}, or none when it is not listed.
inline std::optional<std::pair<long, long>> queue_counts(const RabbitNode& node, const std::string& vhost,
                                                         const std::string& queue) {
  const ProcessResult listed =
      node.ctl({"list_queues", "-p", vhost, "name", "messages_ready", "messages_unacknowledged"});
  std::size_t at = 0;
  const std::string& out = listed.out;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != queue) continue;
    const std::size_t second = line.find('\t', tab + 1);
    if (second == std::string::npos) continue;
    return std::pair<long, long>{std::stol(line.substr(tab + 1, second - tab - 1)), std::stol(line.substr(second + 1))};
  }
  return std::nullopt;
}

}  // namespace quorvane::testing
