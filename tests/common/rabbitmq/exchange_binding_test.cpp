// Declaring the alerts exchange and binding queues to it, against the
// private RabbitMQ node. Each test uses exchanges of its own (they are
// shared by the vhost): fanout delivers to every bound queue.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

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

constexpr std::string_view kVhost = "quorvane-topology";

using Lines = std::vector<std::string>;

const std::string kKnownList =
    "palvorine.api.commands, palvorine.alerts, palvorine.alerts.enriched, palvorine.alerts.evaluated, "
    "palvorine.bars, palvorine.candles, palvorine.config.updates, palvorine.market-data, palvorine.news, "
    "palvorine.news.content, palvorine.news.context, palvorine.pattern-alerts, palvorine.universe.updates, "
    "palvorine.volume-acceleration, palvorine.watchlist.commands, palvorine.watchlist.updates, palvorine.luld, "
    "palvorine.l2, palvorine.scanner, palvorine.ticks";

void declare_plain_queue(asio::thread_pool& workers, const testing::TestConnection& connection,
                         const std::string& queue) {
  const AmqpChannel channel = connection.channel(workers);
  auto declared = run_task(workers, [&]() -> asio::awaitable<AmqpResult<QueueDeclareOk>> {
    auto ok = co_await channel.queue_declare(QueueDeclare(queue));
    co_return ok;
  });
  ASSERT_TRUE(declared) << declared.error().text;
}

TEST(KnownExchanges, TheWhitelistIsExactAndInOrder) {
  EXPECT_EQ(KNOWN_EXCHANGES.size(), 20u);
  EXPECT_EQ(unknown_exchange_text("x"),
            "Unknown exchange 'x'. Exchange must be declared in KNOWN_EXCHANGES whitelist (common/src/rabbitmq). "
            "Known exchanges: " +
                kKnownList);
}

TEST(BindQueue, OnlyWhitelistedNamesReachTheBroker) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto checker = testing::connect_client(workers, node->url(kVhost));
  const std::string queue = testing::unique_name("whitelist");
  declare_plain_queue(workers, checker, queue);

  struct Case {
    std::string exchange;
    bool known;
  };
  const std::vector<Case> cases = {
      {"palvorine.alerts.evaluated", true},
      {"Palvorine.Alerts.Evaluated", false},
      {"PALVORINE.ALERTS.EVALUATED", false},
      {" palvorine.alerts.evaluated", false},
      {"palvorine.alerts.evaluated ", false},
      {"palvorine.alerts.evaluated.x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.exchange + "'");
    CapturedLog log;
    auto bound = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
      auto result = co_await bind_queue(*pool, queue, c.exchange);
      co_return result;
    });
    if (c.known) {
      ASSERT_TRUE(bound) << bound.error().display();
      EXPECT_EQ(log.lines(), (Lines{"INFO Declared fanout exchange: " + c.exchange,
                                    "INFO Bound queue " + queue + " to exchange " + c.exchange}));
      continue;
    }
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().display(), "RabbitMQ error: Unknown exchange '" + c.exchange +
                                           "'. Exchange must be declared in KNOWN_EXCHANGES whitelist "
                                           "(common/src/rabbitmq). Known exchanges: " +
                                           kKnownList);
    EXPECT_TRUE(log.lines().empty());
    // Nothing was declared (the default exchange, "", always exists).
    if (!c.exchange.empty()) {
      EXPECT_FALSE(testing::exchange_exists(workers, checker, c.exchange));
    }
  }
}

TEST(BindQueue, ABoundQueueGetsWhatTheExchangeFansOut) {
  QUORVANE_NEED_RABBITMQ(node);
  const std::string exchange = "palvorine.alerts";
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto checker = testing::connect_client(workers, node->url(kVhost));
  const std::string queue = testing::unique_name("bound");
  declare_plain_queue(workers, checker, queue);

  auto bound = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await bind_queue(*pool, queue, exchange);
    co_return result;
  });
  ASSERT_TRUE(bound) << bound.error().display();
  // Binding again changes nothing and succeeds.
  bound = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
    auto result = co_await bind_queue(*pool, queue, exchange);
    co_return result;
  });
  ASSERT_TRUE(bound) << bound.error().display();

  node->publish(kVhost, exchange, "any-key", {"one", "two"});
  auto inspected = testing::inspect_queue(workers, checker, queue);
  ASSERT_TRUE(inspected) << inspected.error().text;
  EXPECT_EQ(inspected->message_count, 2u);
}

TEST(BindQueue, RefusalsCarryTheBrokersText) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  auto pool = testing::make_pool(workers, node->url(kVhost));
  const auto checker = testing::connect_client(workers, node->url(kVhost));

  // An exchange that exists with another type.
  const std::string topic = "palvorine.ticks";
  const AmqpChannel channel = checker.channel(workers);
  auto declared = run_task(workers, [&]() -> asio::awaitable<AmqpResult<void>> {
    ExchangeDeclare declare(topic, "topic");
    declare.durable = true;
    auto ok = co_await channel.exchange_declare(std::move(declare));
    co_return ok;
  });
  ASSERT_TRUE(declared) << declared.error().text;

  const std::string queue = testing::unique_name("refused");
  declare_plain_queue(workers, checker, queue);
  struct Case {
    std::string queue;
    std::string exchange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {queue, topic,
       "RabbitMQ error: Failed to declare fanout exchange palvorine.ticks: channel closed by broker: 406 "
       "PRECONDITION_FAILED - inequivalent arg 'type' for exchange 'palvorine.ticks' in vhost 'quorvane-topology': "
       "received 'fanout' but current is 'topic'"},
      {queue + ".missing", "palvorine.bars",
       "RabbitMQ error: Failed to bind queue " + queue +
           ".missing to exchange palvorine.bars: channel closed by broker: 404 NOT_FOUND - no queue '" + queue +
           ".missing' in vhost 'quorvane-topology'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exchange);
    CapturedLog log;
    auto bound = run_task(workers, [&]() -> asio::awaitable<CommonResult<void>> {
      auto result = co_await bind_queue(*pool, c.queue, c.exchange);
      co_return result;
    });
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().display(), c.text);
    EXPECT_EQ(log.containing("Bound queue"), 0u);
  }
}

}  // namespace
}  // namespace quorvane::rabbitmq
