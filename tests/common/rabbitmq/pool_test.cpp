// The channel pool against the private RabbitMQ node: its start, fresh
// channels, and one reconnect per outage.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::run_task;

constexpr std::string_view kVhost = "quorvane-pool";

using Lines = std::vector<std::string>;

asio::awaitable<CommonResult<std::shared_ptr<RabbitMQPool>>> create_pool(std::string url, std::size_t slots) {
  auto pool = co_await RabbitMQPool::create(RabbitMQPoolConfig(std::move(url), slots));
  co_return pool;
}

asio::awaitable<CommonResult<AmqpChannel>> fresh_channel(std::shared_ptr<RabbitMQPool> pool) {
  auto channel = co_await pool->get_channel();
  co_return channel;
}

TEST(RabbitMQPool, StartLogsTheMaskedUrlAndOpensEverySlot) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(2);
  CapturedLog log;
  const std::string url = node->url_as("guest:guest", kVhost);
  auto pool = testing::run_within(workers, create_pool(url, 3));
  ASSERT_TRUE(pool) << pool.error().display();
  EXPECT_EQ((*pool)->pool_size(), 3u);
  EXPECT_EQ(log.lines(), (Lines{"INFO Connecting to RabbitMQ: amqp://guest:***@127.0.0.1:" +
                                    std::to_string(node->port()) + "/" + std::string(kVhost),
                                "INFO Connected to RabbitMQ", "DEBUG Created channel 0", "DEBUG Created channel 1",
                                "DEBUG Created channel 2"}));
}

TEST(RabbitMQPool, StartFailuresAreRabbitMQErrors) {
  QUORVANE_NEED_RABBITMQ(node);
  struct Case {
    std::string url;
    std::size_t slots;
    std::string starts;  // the display text begins so
    std::string shown;   // the URL in the first log line, when one is logged
  };
  const std::string port = std::to_string(node->port());
  const std::vector<Case> cases = {
      {"amqp://trader:s3cret@127.0.0.1:1/desk", 1,
       "RabbitMQ error: Failed to connect: cannot connect to 127.0.0.1:1: Connection refused",
       "amqp://trader:***@127.0.0.1:1/desk"},
      {node->url_as("guest:s3cret", kVhost), 1,
       "RabbitMQ error: Failed to connect: cannot log in to 127.0.0.1:" + port +
           ": connection closed by broker: 403 ACCESS_REFUSED",
       "amqp://guest:***@127.0.0.1:" + port + "/" + std::string(kVhost)},
      {"amqp://127.0.0.1:" + port + "/" + std::string(kVhost) + "?verify=verify_none", 1,
       "RabbitMQ error: Failed to connect: invalid broker URL: the query may only set",
       "amqp://127.0.0.1:" + port + "/" + std::string(kVhost) + "?verify=verify_none"},
      {node->url(kVhost), 0, "RabbitMQ error: The pool needs at least one channel slot", ""},
  };
  asio::thread_pool workers(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CapturedLog log;
    auto pool = testing::run_within(workers, create_pool(c.url, c.slots));
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().kind(), CommonErrorKind::RabbitMQError);
    EXPECT_EQ(pool.error().display().rfind(c.starts, 0), 0u) << pool.error().display();
    EXPECT_EQ(pool.error().display().find("s3cret"), std::string::npos);
    if (c.shown.empty()) {
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(log.lines(), Lines{"INFO Connecting to RabbitMQ: " + c.shown});
    }
  }
}

TEST(RabbitMQPool, EveryCallGetsANewChannelOfItsOwn) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool workers(4);
  auto pool = testing::make_pool(workers, node->url(kVhost), 2);
  // Concurrent callers on one slot and on two.
  std::vector<std::future<std::optional<CommonResult<AmqpChannel>>>> calls;
  for (int i = 0; i < 6; ++i) calls.push_back(testing::start_any(workers, fresh_channel(pool)));
  std::vector<AmqpChannel> channels;
  for (auto& call : calls) {
    ASSERT_TRUE(testing::ready_within(call, testing::kEventDeadline));
    auto channel = std::move(*call.get());
    ASSERT_TRUE(channel) << channel.error().display();
    EXPECT_TRUE(channel->is_connected());
    channels.push_back(std::move(*channel));
  }
  for (std::size_t i = 0; i < channels.size(); ++i)
    for (std::size_t j = i + 1; j < channels.size(); ++j) EXPECT_NE(channels[i].number(), channels[j].number());
}

// Runs the broker commands `outage` (the last of them closes the pool's
// connection), waits until the pool's own channels see the connection gone,
// then lets two callers ask for a channel at the same time.
std::vector<CommonResult<AmqpChannel>> two_callers_after(asio::thread_pool& workers, const testing::RabbitNode& node,
                                                         const std::shared_ptr<RabbitMQPool>& pool,
                                                         const std::vector<std::vector<std::string>>& outage) {
  auto probe = testing::run_within(workers, fresh_channel(pool));
  if (!probe) throw std::runtime_error(probe.error().display());
  for (const auto& command : outage) {
    const auto done = node.ctl(command);
    if (done.exit_code != 0) throw std::runtime_error("rabbitmqctl failed: " + done.err);
  }
  if (!testing::eventually([&] { return !probe->is_connected(); })) throw std::runtime_error("no outage seen");
  auto first = testing::start_any(workers, fresh_channel(pool));
  auto second = testing::start_any(workers, fresh_channel(pool));
  std::vector<CommonResult<AmqpChannel>> outcomes;
  for (auto* call : {&first, &second}) {
    if (!testing::ready_within(*call, 2 * testing::kEventDeadline)) throw std::runtime_error("a caller did not finish");
    outcomes.push_back(std::move(*call->get()));
  }
  // The old handle stays closed: it belongs to the old connection.
  EXPECT_FALSE(probe->is_connected());
  return outcomes;
}

// A broker-side close of the connection, met by two callers at once: one
// reconnect, one replacement of the slot's channel, both callers served.
TEST(RabbitMQPool, OneReconnectForTwoCallersAfterTheBrokerClosedTheConnection) {
  QUORVANE_NEED_RABBITMQ(node);
  const std::string vhost = "quorvane-reconnect";
  asio::thread_pool workers(4);
  auto pool = testing::make_pool(workers, node->url(vhost), 1);
  CapturedLog log;
  for (auto& channel : two_callers_after(workers, *node, pool, {{"close_all_connections", "-p", vhost, "test"}})) {
    ASSERT_TRUE(channel) << channel.error().display();
    EXPECT_TRUE(channel->is_connected());
  }
  EXPECT_EQ(log.count("WARN RabbitMQ connection is dead, attempting to reconnect..."), 1u);
  EXPECT_EQ(log.count("INFO Successfully reconnected to RabbitMQ"), 1u);
  EXPECT_EQ(log.count("WARN Replaced closed channel in pool slot 0 with new channel"), 1u);
}

// The same outage while the broker refuses the login: each caller makes its
// own attempt and fails with the reason inside; the next call after the
// broker lets the user in again reconnects.
TEST(RabbitMQPool, AFailedReconnectIsTriedAgainByTheNextCaller) {
  QUORVANE_NEED_RABBITMQ(node);
  const std::string vhost = "quorvane-reconnect-refused";
  asio::thread_pool workers(4);
  auto pool = testing::make_pool(workers, node->url(vhost), 1);
  CapturedLog log;
  const auto outcomes =
      two_callers_after(workers, *node, pool,
                        {{"clear_permissions", "-p", vhost, "guest"}, {"close_all_connections", "-p", vhost, "test"}});
  for (const auto& channel : outcomes) {
    ASSERT_FALSE(channel);
    const std::string text = channel.error().display();
    EXPECT_EQ(text.rfind("RabbitMQ error: Failed to create replacement channel for slot 0: RabbitMQ error: Failed to "
                         "reconnect to RabbitMQ: cannot log in to 127.0.0.1:" +
                             std::to_string(node->port()) +
                             ": connection closed by broker: 530 NOT_ALLOWED - access to vhost",
                         0),
              0u)
        << text;
  }
  EXPECT_EQ(log.count("WARN RabbitMQ connection is dead, attempting to reconnect..."), 2u);
  EXPECT_EQ(log.count("INFO Successfully reconnected to RabbitMQ"), 0u);

  ASSERT_EQ(node->ctl({"set_permissions", "-p", vhost, "guest", ".*", ".*", ".*"}).exit_code, 0);
  auto channel = testing::run_within(workers, fresh_channel(pool));
  ASSERT_TRUE(channel) << channel.error().display();
  EXPECT_EQ(log.count("WARN RabbitMQ connection is dead, attempting to reconnect..."), 3u);
  EXPECT_EQ(log.count("INFO Successfully reconnected to RabbitMQ"), 1u);
}

}  // namespace
}  // namespace quorvane::rabbitmq
