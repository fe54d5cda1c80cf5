// The broker's alert consumer against the private RabbitMQ node: its
// start-up, each delivery's settlement, and how it comes back after the
// connection, the queue or the broker went away.
//
// Every test publishes to an exchange no other test of this vhost uses
// (the queue set-up binds only to the known exchanges): a fanout exchange
// copies each message to every queue bound to it.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"
#include "tests/support/evaluated_body.hpp"
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"
#include "tools/quorvane-core/src/broker/delivery_step.hpp"

namespace quorvane::broker {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::ConsumerRun;
using Lines = std::vector<std::string>;
namespace asio = boost::asio;

constexpr std::string_view kVhostName = "quorvane-consumer";
// For the test that closes connections: it closes every one of its vhost.
constexpr std::string_view kOutageVhostName = "quorvane-consumer-outage";
const std::string kVhost(kVhostName);
const std::string kOutageVhost(kOutageVhostName);

// A short pause, so that a reconnection shows within a test; the
// maintenance check far beyond any test, so that what repairs a queue is
// the consumer itself.
AlertConsumerOptions options(std::chrono::nanoseconds pause = 200ms) {
  AlertConsumerOptions made;
  made.reconnect_pause = pause;
  made.maintenance_period = 300s;
  return made;
}

// The consumer AlertConsumer::create makes.
testing::ConsumerMaker alert_consumer(std::string url, std::string exchange, std::string name,
                                      AlertConsumerOptions options, std::uint16_t prefetch = 10) {
  return [=]() -> asio::awaitable<AppResult<consumer::ConsumerPtr>> {
    AppResult<std::unique_ptr<AlertConsumer>> made =
        co_await AlertConsumer::create(url, exchange, name, prefetch, options);
    if (!made) co_return fail(std::move(made).error());
    co_return consumer::ConsumerPtr(std::move(made).value());
  };
}

std::string body_for(std::string_view symbol) {
  return testing::Body().set("symbol", "\"" + std::string(symbol) + "\"").text();
}

std::string queue_of(const std::string& exchange, const std::string& name) { return exchange + ".quorvane-" + name; }

// True when `wanted` are lines of `all`, in this order (others may come
// between them).
bool in_order(const Lines& all, const Lines& wanted) {
  auto next = wanted.begin();
  for (const std::string& line : all)
    if (next != wanted.end() && line == *next) ++next;
  return next == wanted.end();
}

std::size_t ready_in(asio::thread_pool& workers, const testing::TestConnection& client, const std::string& queue) {
  auto seen = testing::inspect_queue(workers, client, queue);
  return seen ? seen->message_count : static_cast<std::size_t>(-1);
}

TEST(AlertConsumer, StartsUpInOrderAndReportsConnectedFirst) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.alerts.evaluated";
  const std::string name = testing::unique_name("startup");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()));
  ASSERT_TRUE(log.wait_for("INFO Connected to RabbitMQ, consuming from " + queue, testing::kEventDeadline))
      << testing::describe_lines(log.lines());
  const Lines expected = {
      "INFO Declared fanout exchange: " + exchange,
      "INFO Created new queue '" + queue + "' for consumer 'quorvane-" + name + "' (message TTL: 5000ms)",
      "INFO Consuming from queue: " + queue,
      "INFO Started periodic binding maintenance task (every 5 minutes)",
      "INFO Started consuming from queue: " + queue + " (prefetch: 10)",
      "INFO Connected to RabbitMQ, consuming from " + queue,
  };
  EXPECT_TRUE(in_order(log.lines(), expected)) << testing::describe_lines(log.lines());
  EXPECT_EQ(run.events(), Lines{"connected"});
}

TEST(AlertConsumer, AnAlertBecomesOneEventAndIsThenAcknowledged) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.alerts";
  const std::string name = testing::unique_name("valid");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});
  node->publish(kVhost, exchange, "", {body_for("NVDA")});
  EXPECT_EQ(run.wait_events(2), (Lines{"connected", "evaluated NVDA"}));
  // Neither ready nor waiting for an acknowledgement any more.
  EXPECT_TRUE(testing::eventually(
      [&] {
        return testing::queue_counts(*node, kVhost, queue) == std::optional(std::pair<long, long>{0, 0});
      },
      3 * testing::kEventDeadline));
  EXPECT_EQ(run.events(), (Lines{"connected", "evaluated NVDA"}));
  EXPECT_EQ(log.containing("ERROR"), 0u) << testing::describe_lines(log.lines());
}

// A body that does not decode, and an alert the table would refuse (a
// symbol it draws whole, over the bound): neither reaches the main loop,
// each is logged and refused before any acknowledgement, so the broker
// dead-letters it.
TEST(AlertConsumer, ARefusedDeliveryIsLoggedAndDeadLettered) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.bars";
  const std::string name = testing::unique_name("invalid");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});
  const std::string broken = testing::Body().erase("symbol").text();
  auto decoded = decode_delivery(broken);
  ASSERT_FALSE(decoded);
  const std::string oversized = body_for(std::string(300, 'S'));
  node->publish(kVhost, exchange, "", {"not json", broken, oversized, body_for("AMD")});
  // The alert after them arrives alone: the three gave no event.
  EXPECT_EQ(run.wait_events(2), (Lines{"connected", "evaluated AMD"}));
  EXPECT_TRUE(log.has("ERROR Failed to parse evaluated alert: expected ident at line 1 column 2"));
  EXPECT_TRUE(log.has("ERROR Failed to parse evaluated alert: " + std::get<Undecodable>(decoded.error()).text));
  EXPECT_TRUE(log.has("WARN Alert dropped: its symbol is 300 bytes long, more than the 256 a table cell holds"))
      << testing::describe_lines(log.lines());

  // The three refused bodies, and nothing else, sit in the DLQ,
  // dead-lettered as rejected.
  std::vector<testing::GotMessage> dead;
  EXPECT_TRUE(testing::eventually([&] {
    if (auto got = node->get(kVhost, queue + ".dlq")) dead.push_back(*got);
    return dead.size() >= 3;
  }));
  ASSERT_EQ(dead.size(), 3u);
  EXPECT_EQ(dead[0].body, "not json");
  EXPECT_EQ(dead[1].body, broken);
  EXPECT_EQ(dead[2].body, oversized);
  for (const testing::GotMessage& message : dead) EXPECT_EQ(message.death_reason, "rejected");
  EXPECT_FALSE(node->get(kVhost, queue + ".dlq"));
  EXPECT_EQ(run.events(), (Lines{"connected", "evaluated AMD"}));
}

// With room for one event only (the Connected), the first alert's send
// waits; the shutdown ends that wait, and the deliveries the main loop
// never got go back to the queue instead of being acknowledged.
TEST(AlertConsumer, AtShutdownDeliveriesNotHandedOverGoBackToTheQueue) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  asio::thread_pool workers(2);
  const std::string exchange = "palvorine.candles";
  const std::string name = testing::unique_name("pending");
  const std::string queue = queue_of(exchange, name);
  const testing::TestConnection client = testing::connect_client(workers, node->url(kVhost));
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()), 1);
  ASSERT_TRUE(log.wait_for("INFO Connected to RabbitMQ, consuming from " + queue, testing::kEventDeadline));
  const Lines symbols = {"AAA", "BBB", "CCC"};
  std::vector<std::string> bodies;
  for (const std::string& symbol : symbols) bodies.push_back(body_for(symbol));
  node->publish(kVhost, exchange, "", bodies);
  // All three are with the consumer, none of them settled.
  ASSERT_TRUE(testing::eventually([&] { return ready_in(workers, client, queue) == 0; }));

  run.shut_down();
  ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
  EXPECT_TRUE(run.result()) << run.result().error().report();
  EXPECT_TRUE(log.has("INFO Shutdown signal received"));
  // Every one ready again: none acknowledged, none lost.
  EXPECT_TRUE(testing::eventually([&] { return ready_in(workers, client, queue) == symbols.size(); }))
      << ready_in(workers, client, queue);
  EXPECT_EQ(run.events(), Lines{"connected"});
  EXPECT_EQ(log.containing("Failed to ack"), 0u);
}

TEST(AlertConsumer, AClosedConnectionIsReportedAndConsumingResumesOnTheSameQueue) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.market-data";
  const std::string name = testing::unique_name("outage");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node->url(kOutageVhost), exchange, name, options()));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});

  const std::vector<std::string> pids = testing::connection_pids(*node, kOutageVhost);
  ASSERT_FALSE(pids.empty());
  for (const std::string& pid : pids) node->ctl({"close_connection", pid, "closed by the test"});

  ASSERT_EQ(run.wait_events(4).size(), 4u) << testing::describe_lines(log.lines());
  const Lines events = run.events();
  ASSERT_EQ(events[1].rfind("error ", 0), 0u) << events[1];
  const std::string error = events[1].substr(6);
  EXPECT_EQ(events, (Lines{"connected", "error " + error, "disconnected", "connected"}));
  EXPECT_TRUE(log.has("ERROR Consumer error: " + error)) << testing::describe_lines(log.lines());
  ASSERT_TRUE(log.wait_for("INFO Connected to RabbitMQ, consuming from " + queue, testing::kEventDeadline));
  const Lines expected = {
      "ERROR Consumer error: " + error,
      "INFO Reconnecting to RabbitMQ...",
      "WARN RabbitMQ connection is dead, attempting to reconnect...",
      "INFO Successfully reconnected to RabbitMQ",
      "INFO Started consuming from queue: " + queue + " (prefetch: 10)",
  };
  EXPECT_TRUE(in_order(log.lines(), expected)) << testing::describe_lines(log.lines());
  EXPECT_EQ(log.count("INFO Connected to RabbitMQ, consuming from " + queue), 2u);

  node->publish(kOutageVhost, exchange, "", {body_for("MSFT")});
  EXPECT_TRUE(run.wait_event("evaluated MSFT")) << testing::describe_lines(run.events());
}

TEST(AlertConsumer, AQueueDeletedUnderTheConsumerIsRecreatedAtOnce) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.news";
  const std::string name = testing::unique_name("deleted");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});

  node->delete_queue(kVhost, queue);
  // Cancelled by the broker: the stream ends, which is no error.
  EXPECT_EQ(run.wait_events(3), (Lines{"connected", "disconnected", "connected"}));
  ASSERT_TRUE(log.wait_for("INFO Connected to RabbitMQ, consuming from " + queue, testing::kEventDeadline));
  const Lines expected = {
      "WARN Consumer stream ended",
      "INFO Reconnecting to RabbitMQ...",
      "INFO Queue " + queue + " not found, re-creating with DLQ",
      "INFO Re-established binding: queue " + queue + " -> exchange " + exchange,
      "INFO Started consuming from queue: " + queue + " (prefetch: 10)",
  };
  EXPECT_TRUE(in_order(log.lines(), expected)) << testing::describe_lines(log.lines());
  EXPECT_EQ(log.containing("ERROR"), 0u) << testing::describe_lines(log.lines());

  node->publish(kVhost, exchange, "", {body_for("AAPL")});
  EXPECT_EQ(run.wait_events(4), (Lines{"connected", "disconnected", "connected", "evaluated AAPL"}));
}

TEST(AlertConsumer, AShutdownDuringThePauseEndsTheRunAtOnce) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  const std::string exchange = "palvorine.news.context";
  const std::string name = testing::unique_name("pause");
  const std::string queue = queue_of(exchange, name);
  // A pause far longer than the wait for the run's end below.
  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options(120s)));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});
  node->delete_queue(kVhost, queue);
  ASSERT_EQ(run.wait_events(2), (Lines{"connected", "disconnected"}));

  run.shut_down();
  ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
  EXPECT_TRUE(run.result()) << run.result().error().report();
  EXPECT_EQ(log.count("INFO Reconnecting to RabbitMQ..."), 0u);
  EXPECT_EQ(log.count("INFO Started consuming from queue: " + queue + " (prefetch: 10)"), 1u);
  EXPECT_EQ(run.events(), (Lines{"connected", "disconnected"}));
}

// The node's queue is not durable, so a restart drops it: the consumer
// declares it again itself instead of waiting for the maintenance check.
// On a node of the test's own, which the other tests do not use.
TEST(AlertConsumer, AfterABrokerRestartDeliveryResumesWithoutTheMaintenanceCheck) {
  QUORVANE_NEED_RABBITMQ(shared);
  CapturedLog log;
  const testing::OwnRabbitNode own;
  const testing::RabbitNode& node = own.node();
  const std::string exchange = "palvorine.scanner";
  const std::string name = testing::unique_name("restart");
  const std::string queue = queue_of(exchange, name);
  ConsumerRun run(alert_consumer(node.url(kVhost), exchange, name, options()));
  ASSERT_EQ(run.wait_events(1), Lines{"connected"});

  own.restart();
  // Each failed attempt meanwhile reports an error and a disconnection.
  ASSERT_TRUE(testing::eventually([&] { return run.events().size() >= 4 && run.events().back() == "connected"; },
                                  6 * testing::kEventDeadline))
      << testing::describe_lines(run.events());
  const Lines events = run.events();
  EXPECT_EQ(events[1].rfind("error ", 0), 0u) << events[1];
  EXPECT_EQ(events[2], "disconnected");
  EXPECT_EQ(std::count(events.begin(), events.end(), "connected"), 2);
  ASSERT_TRUE(log.wait_for("INFO Connected to RabbitMQ, consuming from " + queue, testing::kEventDeadline));
  EXPECT_TRUE(log.has("INFO Queue " + queue + " not found, re-creating with DLQ"))
      << testing::describe_lines(log.lines());
  EXPECT_TRUE(log.has("INFO Re-established binding: queue " + queue + " -> exchange " + exchange));
  EXPECT_TRUE(log.has("INFO Successfully reconnected to RabbitMQ"));

  node.publish(kVhost, exchange, "", {body_for("TSLA")});
  EXPECT_TRUE(run.wait_event("evaluated TSLA")) << testing::describe_lines(run.events());
}

TEST(AlertConsumer, WhenEveryCandidateQueueIsTakenTheRunFails) {
  QUORVANE_NEED_RABBITMQ(node);
  CapturedLog log;
  asio::thread_pool workers(2);
  const std::string exchange = "palvorine.news.content";
  const std::string name = testing::unique_name("taken");
  // Ten running terminals, as far as the broker can tell.
  const testing::TestConnection other = testing::connect_client(workers, node->url(kVhost));
  const rabbitmq::AmqpChannel channel = other.channel(workers);
  std::vector<rabbitmq::DeliveryStream> holders;
  for (int index = 0; index < 10; ++index) {
    const std::string held = queue_of(exchange, name) + (index == 0 ? "" : "-" + std::to_string(index));
    auto consumed =
        testing::run_task(workers, [&]() -> asio::awaitable<rabbitmq::AmqpResult<rabbitmq::DeliveryStream>> {
          auto declared = co_await channel.queue_declare(rabbitmq::QueueDeclare(held));
          if (!declared) co_return fail(std::move(declared).error());
          auto stream = co_await channel.basic_consume(rabbitmq::BasicConsume(held));
          co_return stream;
        });
    ASSERT_TRUE(consumed) << consumed.error().text;
    holders.push_back(std::move(*consumed));
  }

  ConsumerRun run(alert_consumer(node->url(kVhost), exchange, name, options()));
  ASSERT_TRUE(run.finished_within(3 * testing::kEventDeadline));
  ASSERT_FALSE(run.result());
  const std::string cause =
      "RabbitMQ error: Could not find available queue after 10 attempts (base: quorvane-" + name + ")";
  EXPECT_EQ(run.result().error().chain(), (Lines{"Failed to setup fanout consumer queue", cause}));
  EXPECT_TRUE(log.has("ERROR Failed to setup fanout consumer queue: " + cause)) << testing::describe_lines(log.lines());
  EXPECT_TRUE(run.events().empty());
  EXPECT_EQ(log.containing("Started periodic binding maintenance"), 0u);
}

TEST(AlertConsumer, CreatingAgainstAClosedPortFails) {
  asio::thread_pool workers(2);
  auto made = testing::run_within(
      workers, alert_consumer("amqp://127.0.0.1:1/", "palvorine.alerts.evaluated", "closed", options())());
  ASSERT_FALSE(made);
  const Lines chain = made.error().chain();
  ASSERT_EQ(chain.size(), 2u) << made.error().report();
  EXPECT_EQ(chain[0], "Failed to create RabbitMQ pool");
  EXPECT_EQ(chain[1].rfind("RabbitMQ error: Failed to connect: ", 0), 0u) << chain[1];
}

}  // namespace
}  // namespace quorvane::broker
