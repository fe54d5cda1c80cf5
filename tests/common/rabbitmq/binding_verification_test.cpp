// Verifying the consumer's binding and repairing what was lost, against
// the private RabbitMQ node. Each case takes away part of a set-up of its
// own (its queue, and an exchange of its own: verify_binding takes any
// exchange name, and these are deleted) and looks at the broker afterwards.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using testing::CapturedLog;
using testing::run_task;

constexpr std::string_view kVhost = "quorvane-maintenance";

using Lines = std::vector<std::string>;

CommonResult<void> verify(asio::thread_pool& workers, RabbitMQPool& pool, const std::string& queue,
                          const std::string& exchange) {
  const FanoutQueueOptions options = testing::sample_queue_options();
  return run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await verify_binding(pool, queue, exchange, options);
    co_return result;
  });
}

// True when `rabbitmqctl list_bindings` shows `queue` bound to `exchange`.
bool is_bound(const testing::RabbitNode& node, const std::string& queue, const std::string& exchange) {
  const testing::ProcessResult listed =
      node.ctl({"list_bindings", "-p", std::string(kVhost), "source_name", "destination_name"});
  if (listed.exit_code != 0) throw std::runtime_error("rabbitmqctl list_bindings failed: " + listed.err);
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);)
    if (line == exchange + "\t" + queue) return true;
  return false;
}

TEST(BindingVerification, WhatTheBrokerLostIsDeclaredAgainAsTheSetUpDeclaredIt) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));
  const FanoutQueueOptions options = testing::sample_queue_options();

  struct Case {
    std::string name;
    // Takes part of the set-up away.
    std::function<void(const std::string& queue, const std::string& exchange)> damage;
    // The log lines of the check, for the queue and the exchange.
    std::function<Lines(const std::string& queue, const std::string& exchange)> lines;
  };
  auto verified = [](const std::string& q, const std::string& x) {
    return Lines{"DEBUG Verified binding: queue " + q + " -> exchange " + x};
  };
  auto queue_again = [](const std::string& q) {
    return Lines{"INFO Queue " + q + " not found, re-creating with DLQ",
                 "INFO Declared queue: " + q + " (message TTL: 5000ms)",
                 "INFO Declared DLQ: " + q + ".dlq (TTL: 60000ms)"};
  };
  auto exchange_again = [](const std::string& x) {
    return Lines{"INFO Exchange " + x + " not found, re-creating", "INFO Declared fanout exchange: " + x};
  };
  auto rebound = [](const std::string& q, const std::string& x) {
    return "INFO Re-established binding: queue " + q + " -> exchange " + x;
  };
  const std::vector<Case> cases = {
      {"intact", [](const std::string&, const std::string&) {}, verified},
      // Binding again is the repair: nothing to report.
      {"binding removed",
       [&](const std::string& q, const std::string& x) {
         node->unbind(kVhost, q, x);
         EXPECT_FALSE(is_bound(*node, q, x));
       },
       verified},
      {"queue removed", [&](const std::string& q, const std::string&) { node->delete_queue(kVhost, q); },
       [&](const std::string& q, const std::string& x) {
         Lines lines = queue_again(q);
         lines.push_back(rebound(q, x));
         return lines;
       }},
      {"exchange removed", [&](const std::string&, const std::string& x) { node->delete_exchange(kVhost, x); },
       [&](const std::string& q, const std::string& x) {
         Lines lines = exchange_again(x);
         lines.push_back(rebound(q, x));
         return lines;
       }},
      // The broker names only the exchange; both come back in one check.
      {"queue and exchange removed",
       [&](const std::string& q, const std::string& x) {
         node->delete_queue(kVhost, q);
         node->delete_exchange(kVhost, x);
       },
       [&](const std::string& q, const std::string& x) {
         Lines lines = exchange_again(x);
         const Lines queue_lines = queue_again(q);
         lines.insert(lines.end(), queue_lines.begin(), queue_lines.end());
         lines.push_back(rebound(q, x));
         return lines;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The consumer's set-up, and the binding to this case's own exchange.
    const std::string exchange = testing::unique_name("maint-x");
    const std::string base = testing::unique_name("maint-q");
    auto queue = run_task(workers, [&]() -> asio::awaitable<CommonResult<std::string>> {
      auto declared = co_await declare_fanout_exchange(*pool, exchange);
      if (!declared) co_return fail(std::move(declared).error());
      auto selected = co_await setup_fanout_consumer_queue(*pool, "palvorine.alerts.evaluated", base, options);
      co_return selected;
    });
    ASSERT_TRUE(queue) << queue.error().display();
    ASSERT_TRUE(verify(workers, *pool, *queue, exchange));
    c.damage(*queue, exchange);

    CapturedLog log;
    auto verified_now = verify(workers, *pool, *queue, exchange);
    ASSERT_TRUE(verified_now) << verified_now.error().display();
    EXPECT_EQ(log.lines(), c.lines(*queue, exchange)) << testing::describe_lines(log.lines());

    auto exists = testing::exchange_exists(workers, other, exchange);
    EXPECT_TRUE(exists) << exists.error().text;
    const std::string listing = testing::list_queues(*node, kVhost);
    EXPECT_EQ(testing::arguments_of(listing, *queue), testing::consumer_queue_arguments(*queue, options));
    EXPECT_EQ(testing::arguments_of(listing, *queue + ".dlq"), testing::consumer_dlq_arguments(options));
    EXPECT_TRUE(is_bound(*node, *queue, exchange));
  }
}

// Another connection's exclusive queue under the queue's name: the broker
// refuses the binding with RESOURCE_LOCKED, which no repair helps.
TEST(BindingVerification, ARefusalOtherThanNotFoundRepairsNothing) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));
  const std::string exchange = testing::unique_name("maint-x");
  const std::string queue = testing::unique_name("maint-locked");
  auto declared = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await declare_fanout_exchange(*pool, exchange);
    co_return result;
  });
  ASSERT_TRUE(declared) << declared.error().display();
  QueueDeclare locked(queue);
  locked.exclusive = true;
  testing::declare_queue_on(workers, other, std::move(locked));

  CapturedLog log;
  auto verified = verify(workers, *pool, queue, exchange);
  ASSERT_FALSE(verified);
  const std::string display = verified.error().display();
  const std::string prefix = "RabbitMQ error: Failed to bind queue " + queue + " to exchange " + exchange +
                             ": channel closed by broker: 405 RESOURCE_LOCKED - ";
  EXPECT_EQ(display.rfind(prefix, 0), 0u) << display;
  EXPECT_TRUE(log.lines().empty()) << testing::describe_lines(log.lines());

  // The other connection's queue is as it was: unbound, no DLQ beside it.
  EXPECT_FALSE(is_bound(*node, queue, exchange));
  auto kept = testing::inspect_queue(workers, other, queue);
  EXPECT_TRUE(kept) << kept.error().text;
  auto dlq = testing::inspect_queue(workers, other, queue + ".dlq");
  EXPECT_FALSE(dlq);
}

}  // namespace
}  // namespace quorvane::rabbitmq
