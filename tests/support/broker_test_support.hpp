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

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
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

// Waits until `done()` holds, or `limit` has passed.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs the coroutine `make()` returns and waits for its result. `make`
// lives until then, so its captures may be references.
template <class Make>
auto run_task(boost::asio::thread_pool& workers, Make make,
              std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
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

}  // namespace quorvane::testing
