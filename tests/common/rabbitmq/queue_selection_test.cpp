// Choosing the consumer's queue among its candidate names, against the
// private RabbitMQ node. The tests share the alerts exchange (declaring it
// again changes nothing) but never a base queue name, as they run side by
// side in one vhost.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <string>
#include <vector>

#include "agents/common/src/rabbitmq/known_exchanges.hpp"
#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using testing::CapturedLog;
using testing::run_task;

constexpr std::string_view kVhost = "quorvane-selection";
const std::string kExchange = "palvorine.alerts.evaluated";

using Lines = std::vector<std::string>;

CommonResult<std::string> select_queue(asio::thread_pool& workers, RabbitMQPool& pool, const std::string& base,
                                       const std::string& exchange = kExchange) {
  const FanoutQueueOptions options = testing::sample_queue_options();
  return run_task(workers, [&]() -> asio::awaitable<CommonResult<std::string>> {
    auto queue = co_await setup_fanout_consumer_queue(pool, exchange, base, options);
    co_return queue;
  });
}

// A consumer on `queue` from `connection`, there as long as the stream.
DeliveryStream hold(asio::thread_pool& workers, const testing::TestConnection& connection, const std::string& queue) {
  const AmqpChannel channel = connection.channel(workers);
  auto stream = run_task(workers, [&]() -> asio::awaitable<AmqpResult<DeliveryStream>> {
    auto consuming = co_await channel.basic_consume(BasicConsume(queue));
    co_return consuming;
  });
  if (!stream) throw std::runtime_error("consuming from " + queue + " failed: " + stream.error().text);
  return std::move(*stream);
}

// Messages in `queue` and in its DLQ together: with a message TTL of 5 s,
// a slow run may find them dead-lettered already.
std::uint32_t messages_kept(asio::thread_pool& workers, const testing::TestConnection& connection,
                            const std::string& queue) {
  auto in_queue = testing::inspect_queue(workers, connection, queue);
  auto in_dlq = testing::inspect_queue(workers, connection, queue + ".dlq");
  if (!in_queue || !in_dlq) return 0;
  return in_queue->message_count + in_dlq->message_count;
}

// The lines of declaring `queue` with its DLQ and binding it.
Lines declared_and_bound(const std::string& queue) {
  return {"INFO Declared queue: " + queue + " (message TTL: 5000ms)",
          "INFO Declared DLQ: " + queue + ".dlq (TTL: 60000ms)", "INFO Declared fanout exchange: " + kExchange,
          "INFO Bound queue " + queue + " to exchange " + kExchange};
}

Lines joined(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(QueueSelection, TheFirstCandidateWithoutAConsumerIsTaken) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));
  std::vector<DeliveryStream> held;

  struct Case {
    std::string name;
    // What exists before, for the base name given.
    std::function<void(const std::string& base)> before;
    std::string chosen;  // the candidate taken: "" for the base, "-1"...
    // The log lines, for the base name and the exchange's queue of it.
    std::function<Lines(const std::string& base, const std::string& first)> lines;
    std::uint32_t messages;  // kept in the chosen queue
  };
  const std::vector<Case> cases = {
      {"fresh", [](const std::string&) {}, "",
       [](const std::string& base, const std::string& q) {
         return joined({{"INFO Declared fanout exchange: " + kExchange},
                        declared_and_bound(q),
                        {"INFO Created new queue '" + q + "' for consumer '" + base + "' (message TTL: 5000ms)"}});
       },
       0u},
      {"first candidate held by another consumer",
       [&](const std::string& base) {
         auto queue = select_queue(workers, *pool, base);
         ASSERT_TRUE(queue) << queue.error().display();
         held.push_back(hold(workers, other, *queue));
       },
       "-1",
       [](const std::string& base, const std::string& q) {
         return joined({{"INFO Declared fanout exchange: " + kExchange,
                         "DEBUG Queue '" + q + "' has 1 active consumers, trying next"},
                        declared_and_bound(q + "-1"),
                        {"INFO Created new queue '" + q + "-1' for consumer '" + base + "-1' (message TTL: 5000ms)"}});
       },
       0u},
      {"an idle queue left behind, with its messages",
       [&](const std::string& base) {
         const std::string queue = kExchange + "." + base;
         auto declared = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
           auto result = co_await declare_queue_with_ttl(*pool, queue, queue + ".dlq", 5000, 60000, 120000);
           co_return result;
         });
         ASSERT_TRUE(declared) << declared.error().display();
         node->publish(kVhost, "", queue, {"1", "2", "3"});
       },
       "",
       [](const std::string&, const std::string& q) {
         return joined(
             {{"INFO Declared fanout exchange: " + kExchange,
               "INFO Found available queue '" + q + "' (exists, 0 consumers) - ensuring queue/DLQ config is current"},
              declared_and_bound(q)});
       },
       3u},
  };
  const FanoutQueueOptions options = testing::sample_queue_options();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = testing::unique_name("terminal");
    const std::string first = kExchange + "." + base;
    c.before(base);
    if (::testing::Test::HasFatalFailure()) return;

    CapturedLog log;
    auto queue = select_queue(workers, *pool, base);
    ASSERT_TRUE(queue) << queue.error().display();
    EXPECT_EQ(*queue, first + c.chosen);
    EXPECT_EQ(log.lines(), c.lines(base, first)) << testing::describe_lines(log.lines());

    // Bound, and declared as the consumer declares it.
    const std::string listing = testing::list_queues(*node, kVhost);
    EXPECT_EQ(testing::arguments_of(listing, *queue), testing::consumer_queue_arguments(*queue, options));
    EXPECT_EQ(testing::arguments_of(listing, *queue + ".dlq"), testing::consumer_dlq_arguments(options));
    EXPECT_TRUE(testing::eventually([&] { return messages_kept(workers, other, *queue) == c.messages; }))
        << messages_kept(workers, other, *queue);
  }
}

TEST(QueueSelection, EveryCandidateHeldFailsWithoutDeclaringAnything) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));
  const std::string base = testing::unique_name("crowded");

  Lines expected = {"INFO Declared fanout exchange: " + kExchange};
  std::vector<DeliveryStream> held;
  for (int index = 0; index < 10; ++index) {
    const std::string queue = kExchange + "." + base + (index == 0 ? "" : "-" + std::to_string(index));
    auto declared = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
      auto result = co_await declare_queue_with_ttl(*pool, queue, queue + ".dlq", 5000, 60000, 120000);
      co_return result;
    });
    ASSERT_TRUE(declared) << declared.error().display();
    held.push_back(hold(workers, other, queue));
    expected.push_back("DEBUG Queue '" + queue + "' has 1 active consumers, trying next");
  }

  CapturedLog log;
  auto queue = select_queue(workers, *pool, base);
  ASSERT_FALSE(queue) << *queue;
  EXPECT_EQ(queue.error().display(),
            "RabbitMQ error: Could not find available queue after 10 attempts (base: " + base + ")");
  EXPECT_EQ(log.lines(), expected) << testing::describe_lines(log.lines());
  EXPECT_EQ(log.containing("Declared queue"), 0u);
}

TEST(QueueSelection, ARefusalOtherThanNotFoundEndsTheSelection) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));

  struct Case {
    std::string name;
    std::string exchange;
    // What exists before, for the first candidate's queue.
    std::function<void(const std::string& first)> before;
    // The display text, {} standing for the first candidate's queue.
    std::string prefix;
    std::string also;  // the display text holds it too
    std::function<Lines(const std::string& first)> lines;
  };
  const std::string unlisted = testing::unique_name("quorvane.unlisted");
  const std::vector<Case> cases = {
      // The broker refuses even the passive check, so "-1" is never tried.
      {"first candidate held exclusively by another connection", kExchange,
       [&](const std::string& first) {
         QueueDeclare declare(first);
         declare.exclusive = true;
         testing::declare_queue_on(workers, other, std::move(declare));
       },
       "RabbitMQ error: Failed to check queue '{}': channel closed by broker: 405 RESOURCE_LOCKED - ", "'{}'",
       [](const std::string&) { return Lines{"INFO Declared fanout exchange: " + kExchange}; }},
      {"an exchange not in the whitelist", unlisted, [](const std::string&) {},
       "RabbitMQ error: " + unknown_exchange_text(unlisted), "",
       [&](const std::string& q) {
         return Lines{"INFO Declared fanout exchange: " + unlisted,
                      "INFO Declared queue: " + q + " (message TTL: 5000ms)",
                      "INFO Declared DLQ: " + q + ".dlq (TTL: 60000ms)"};
       }},
  };
  auto filled = [](std::string text, const std::string& queue) {
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, queue);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = testing::unique_name("refused");
    const std::string first = c.exchange + "." + base;
    c.before(first);

    CapturedLog log;
    auto queue = select_queue(workers, *pool, base, c.exchange);
    ASSERT_FALSE(queue) << *queue;
    const std::string display = queue.error().display();
    EXPECT_EQ(display.rfind(filled(c.prefix, first), 0), 0u) << display;
    EXPECT_NE(display.find(filled(c.also, first)), std::string::npos) << display;
    EXPECT_EQ(log.lines(), c.lines(first)) << testing::describe_lines(log.lines());
    EXPECT_EQ(log.containing("Created new queue"), 0u);
    // The next candidate was never declared.
    auto next = testing::inspect_queue(workers, other, first + "-1");
    ASSERT_FALSE(next);
    EXPECT_NE(next.error().text.find("404 NOT_FOUND"), std::string::npos) << next.error().text;
  }
}

}  // namespace
}  // namespace quorvane::rabbitmq
