// Declaring queues with their dead-letter queues, and migrating queues
// whose arguments changed, against the private RabbitMQ node.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using testing::CapturedLog;
using testing::run_task;

constexpr std::string_view kVhost = "quorvane-queues";

using Lines = std::vector<std::string>;

CommonResult<void> with_ttl(asio::thread_pool& workers, RabbitMQPool& pool, const std::string& queue,
                            std::optional<std::uint64_t> expires = 120000) {
  return run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await declare_queue_with_ttl(pool, queue, queue + ".dlq", 5000, 60000, expires);
    co_return result;
  });
}

CommonResult<void> with_dlq(asio::thread_pool& workers, RabbitMQPool& pool, const std::string& queue) {
  return run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await declare_queue_with_dlq(pool, queue, queue + ".dlq", 60000);
    co_return result;
  });
}

// Declares `queue` the way another program might have.
void declare_other(asio::thread_pool& workers, const testing::TestConnection& connection, const std::string& queue,
                   FieldTable arguments, bool durable = false, bool exclusive = false) {
  const AmqpChannel channel = connection.channel(workers);
  auto declared = run_task(workers, [&]() -> asio::awaitable<AmqpResult<QueueDeclareOk>> {
    QueueDeclare declare(queue);
    declare.durable = durable;
    declare.exclusive = exclusive;
    declare.arguments = std::move(arguments);
    auto ok = co_await channel.queue_declare(std::move(declare));
    co_return ok;
  });
  ASSERT_TRUE(declared) << declared.error().text;
}

TEST(QueueDeclaration, ArgumentsTravelWithTheirAmqpTypes) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const std::string expiring = testing::unique_name("expiring");
  const std::string lasting = testing::unique_name("lasting");
  const std::string repaired = testing::unique_name("repaired");
  CapturedLog log;
  ASSERT_TRUE(with_ttl(workers, *pool, expiring));
  ASSERT_TRUE(with_ttl(workers, *pool, lasting, std::nullopt));
  ASSERT_TRUE(with_dlq(workers, *pool, repaired));
  EXPECT_EQ(log.lines(),
            (Lines{"INFO Declared queue: " + expiring + " (message TTL: 5000ms)",
                   "INFO Declared DLQ: " + expiring + ".dlq (TTL: 60000ms)",
                   "INFO Declared queue: " + lasting + " (message TTL: 5000ms)",
                   "INFO Declared DLQ: " + lasting + ".dlq (TTL: 60000ms)", "INFO Declared queue: " + repaired,
                   "INFO Declared DLQ: " + repaired + ".dlq (TTL: 60000ms)"}));

  struct Case {
    std::string queue;
    Lines arguments;
  };
  auto dead_letter = [](const std::string& queue) {
    return Lines{R"(["x-dead-letter-exchange","longstr",""])",
                 R"(["x-dead-letter-routing-key","longstr",")" + queue + R"(.dlq"])"};
  };
  auto plus = [](Lines lines, std::initializer_list<std::string> more) {
    lines.insert(lines.end(), more);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<Case> cases = {
      {expiring, plus(dead_letter(expiring), {R"(["x-message-ttl","long",5000])", R"(["x-expires","long",120000])"})},
      {expiring + ".dlq", plus({}, {R"(["x-message-ttl","long",60000])", R"(["x-expires","long",120000])"})},
      {lasting, plus(dead_letter(lasting), {R"(["x-message-ttl","long",5000])"})},
      {lasting + ".dlq", plus({}, {R"(["x-message-ttl","long",60000])"})},
      {repaired, plus(dead_letter(repaired), {})},
      {repaired + ".dlq", plus({}, {R"(["x-message-ttl","long",60000])"})},
  };
  const std::string listing = testing::list_queues(*node, kVhost);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    EXPECT_EQ(testing::arguments_of(listing, c.queue), c.arguments) << listing;
  }
}

TEST(QueueDeclaration, QueuesWithOtherArgumentsAreMigrated) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto other = testing::connect_client(workers, node->url(kVhost));

  struct Case {
    std::string name;
    // What exists before, for the queue named.
    std::function<void(const std::string& queue)> before;
    // The log lines of the declaration, {} standing for the queue name.
    std::function<Lines(const std::string& queue)> lines;
    // Messages left in the queue afterwards (2 published before when it
    // existed); nothing when the declaration fails.
    std::optional<std::uint32_t> messages;
    std::string failure;  // the display text begins so
  };
  auto declared = [](const std::string& q) {
    return Lines{"INFO Declared queue: " + q + " (message TTL: 5000ms)",
                 "INFO Declared DLQ: " + q + ".dlq (TTL: 60000ms)"};
  };
  auto migrated_queue = [](const std::string& q) {
    return Lines{"WARN Queue " + q + " exists with different arguments, deleting and recreating...",
                 "INFO Deleted queue: " + q, "INFO Recreated queue: " + q + " with message TTL: 5000ms",
                 "INFO Declared DLQ: " + q + ".dlq (TTL: 60000ms)"};
  };
  auto publish_two = [&](const std::string& q) { node->publish(kVhost, "", q, {"a", "b"}); };
  const std::vector<Case> cases = {
      {"fresh", [](const std::string&) {}, declared, 0u, ""},
      {"equal arguments keep their messages",
       [&](const std::string& q) {
         ASSERT_TRUE(with_ttl(workers, *pool, q));
         publish_two(q);
       },
       declared, 2u, ""},
      {"other arguments with messages",
       [&](const std::string& q) {
         FieldTable arguments;
         arguments.long_long("x-message-ttl", 600000);
         declare_other(workers, other, q, std::move(arguments));
         publish_two(q);
       },
       migrated_queue, 0u, ""},
      {"dlq with other arguments",
       [&](const std::string& q) {
         FieldTable arguments;
         arguments.long_long("x-message-ttl", 1);
         declare_other(workers, other, q + ".dlq", std::move(arguments));
       },
       [](const std::string& q) {
         return Lines{"INFO Declared queue: " + q + " (message TTL: 5000ms)",
                      "WARN DLQ " + q + ".dlq exists with different arguments, deleting and recreating...",
                      "INFO Deleted DLQ: " + q + ".dlq", "INFO Recreated DLQ: " + q + ".dlq with TTL: 60000ms"};
       },
       0u, ""},
      {"durable, declared before",
       [&](const std::string& q) {
         FieldTable arguments;
         arguments.long_string("x-dead-letter-exchange", "")
             .long_string("x-dead-letter-routing-key", q + ".dlq")
             .long_long("x-message-ttl", 5000)
             .long_long("x-expires", 120000);
         declare_other(workers, other, q, std::move(arguments), true);
         publish_two(q);
       },
       migrated_queue, 0u, ""},
      {"held exclusively by another connection",
       [&](const std::string& q) {
         declare_other(workers, other, q, FieldTable(), false, true);
         publish_two(q);
       },
       [](const std::string&) { return Lines{}; }, std::nullopt,
       "RabbitMQ error: Failed to declare queue {}: channel closed by broker: 405 RESOURCE_LOCKED - cannot obtain "
       "exclusive access to locked queue '{}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string queue = testing::unique_name("migration");
    c.before(queue);
    CapturedLog log;
    auto result = with_ttl(workers, *pool, queue);
    EXPECT_EQ(log.lines(), c.lines(queue));
    if (!c.failure.empty()) {
      ASSERT_FALSE(result);
      std::string expected = c.failure;
      for (std::size_t at; (at = expected.find("{}")) != std::string::npos;) expected.replace(at, 2, queue);
      EXPECT_EQ(result.error().display().rfind(expected, 0), 0u) << result.error().display();
      // Nothing was deleted: the other connection's queue still holds its messages.
      auto kept = testing::inspect_queue(workers, other, queue);
      ASSERT_TRUE(kept) << kept.error().text;
      EXPECT_EQ(kept->message_count, 2u);
      continue;
    }
    ASSERT_TRUE(result) << result.error().display();
    auto inspected = testing::inspect_queue(workers, other, queue);
    ASSERT_TRUE(inspected) << inspected.error().text;
    EXPECT_EQ(inspected->message_count, *c.messages);
  }
}

TEST(QueueDeclaration, TheRepairsDeclarationMigratesTheConsumersQueueAndBack) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const std::string queue = testing::unique_name("repair");
  ASSERT_TRUE(with_ttl(workers, *pool, queue));

  CapturedLog log;
  ASSERT_TRUE(with_dlq(workers, *pool, queue));
  ASSERT_TRUE(with_ttl(workers, *pool, queue));
  EXPECT_EQ(log.lines(),
            (Lines{"WARN Queue " + queue + " exists with different arguments, deleting and recreating...",
                   "INFO Deleted queue: " + queue, "INFO Recreated queue: " + queue + " with updated arguments",
                   "WARN DLQ " + queue + ".dlq exists with different arguments, deleting and recreating...",
                   "INFO Deleted DLQ: " + queue + ".dlq", "INFO Recreated DLQ: " + queue + ".dlq with TTL: 60000ms",
                   "WARN Queue " + queue + " exists with different arguments, deleting and recreating...",
                   "INFO Deleted queue: " + queue, "INFO Recreated queue: " + queue + " with message TTL: 5000ms",
                   "WARN DLQ " + queue + ".dlq exists with different arguments, deleting and recreating...",
                   "INFO Deleted DLQ: " + queue + ".dlq", "INFO Recreated DLQ: " + queue + ".dlq with TTL: 60000ms"}));
}

}  // namespace
}  // namespace quorvane::rabbitmq
