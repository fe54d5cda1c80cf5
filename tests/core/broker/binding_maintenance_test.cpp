// The alert consumer's binding maintenance: the schedule of its checks,
// and the task repairing a lost queue on the private RabbitMQ node.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"
#include "tests/support/evaluated_body.hpp"
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"
#include "tools/quorvane-core/src/broker/binding_maintenance.hpp"

namespace quorvane::broker {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

constexpr std::string_view kVhost = "quorvane-consumer";

Clock::time_point at(std::chrono::seconds since) { return Clock::time_point(since); }

TEST(BindingMaintenance, TheNextCheckKeepsToTheScheduleAndDropsMissedTicks) {
  struct Case {
    const char* name;
    std::chrono::seconds due;
    std::chrono::seconds now;
    std::chrono::seconds next;
  };
  const std::vector<Case> cases = {
      {"on time", 1000s, 1000s, 1300s},
      {"slightly late", 1000s, 1001s, 1300s},
      {"just before the next tick", 1000s, 1299s, 1300s},
      {"on the next tick", 1000s, 1300s, 1600s},
      {"overran one period", 300s, 400s, 600s},
      {"overran several periods", 0s, 1000s, 1200s},
      {"before it was due", 1000s, 900s, 1300s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_binding_check(at(c.due), at(c.now), kBindingCheckPeriod), at(c.next));
  }
}

TEST(BindingMaintenance, TheTaskRecreatesALostQueueAndItsBinding) {
  QUORVANE_NEED_RABBITMQ(node);
  testing::CapturedLog log;
  const std::string exchange = "palvorine.alerts.enriched";
  const std::string base = testing::unique_name("maintained");
  const std::string queue = exchange + "." + base;

  // The task never ends: it goes with this pool, the last thing to go.
  auto workers = std::make_unique<asio::thread_pool>(2);
  auto pool = testing::make_pool(*workers, node->url(kVhost));
  auto set_up = testing::run_task(*workers, [&]() -> asio::awaitable<CommonResult<std::string>> {
    auto made = co_await rabbitmq::setup_fanout_consumer_queue(*pool, exchange, base, consumer_queue_options());
    co_return made;
  });
  ASSERT_TRUE(set_up) << set_up.error().display();
  ASSERT_EQ(*set_up, queue);

  (void)testing::start(*workers, binding_maintenance_task(pool, queue, exchange, consumer_queue_options(), 1s));
  // The first check comes at once and finds the binding in place.
  ASSERT_TRUE(
      log.wait_for("DEBUG Verified binding: queue " + queue + " -> exchange " + exchange, testing::kEventDeadline));

  node->delete_queue(kVhost, queue);
  EXPECT_TRUE(log.wait_for("INFO Queue " + queue + " not found, re-creating with DLQ", 3 * testing::kEventDeadline));
  EXPECT_TRUE(log.wait_for("INFO Re-established binding: queue " + queue + " -> exchange " + exchange,
                           testing::kEventDeadline));
  EXPECT_EQ(log.containing("Failed to verify binding"), 0u);

  // Back as the set-up declared it, and bound: a message published to the
  // exchange lands in it.
  EXPECT_EQ(testing::arguments_of(testing::list_queues(*node, kVhost), queue),
            testing::consumer_queue_arguments(queue, consumer_queue_options()));
  node->publish(kVhost, exchange, "", {testing::Body().text()});
  const testing::TestConnection client = testing::connect_client(*workers, node->url(kVhost));
  EXPECT_TRUE(testing::eventually([&] {
    auto seen = testing::inspect_queue(*workers, client, queue);
    return seen && seen->message_count == 1;
  }));
  // A broker call completes on the pool it was made from, so the pool may
  // go only while the task waits for its next tick: right after a check.
  const std::string verified = "DEBUG Verified binding: queue " + queue + " -> exchange " + exchange;
  const std::size_t checks = log.count(verified);
  EXPECT_TRUE(testing::eventually([&] { return log.count(verified) > checks; }));
  workers.reset();
}

}  // namespace
}  // namespace quorvane::broker
