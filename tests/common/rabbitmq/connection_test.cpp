// The AMQP client against the private RabbitMQ node: connecting, channels
// and what a broker's refusal does to them.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <string>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "tests/support/async_test_support.hpp"
#include "tests/support/rabbitmq_node.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using testing::run_within;

constexpr std::string_view kVhost = "quorvane-connect";

struct Connected {
  AmqpClient client;
  AmqpConnection connection;
};

asio::awaitable<AmqpResult<AmqpConnection>> connect_to(AmqpClient client, std::string url) {
  auto connection = co_await client.connect(std::move(url));
  co_return connection;
}

// A connection, or the test fails.
Connected connect_or_fail(asio::thread_pool& pool, const std::string& url) {
  Connected connected;
  auto connection = run_within(pool, connect_to(connected.client, url));
  if (!connection) throw std::runtime_error("connect failed: " + connection.error().text);
  connected.connection = std::move(*connection);
  return connected;
}

asio::awaitable<AmqpResult<AmqpChannel>> open(AmqpConnection connection) {
  auto channel = co_await connection.open_channel();
  co_return channel;
}

asio::awaitable<AmqpResult<QueueDeclareOk>> passive_declare(AmqpChannel channel, std::string queue) {
  QueueDeclare declare(std::move(queue));
  declare.passive = true;
  auto declared = co_await channel.queue_declare(std::move(declare));
  co_return declared;
}

TEST(AmqpClient, ConnectOutcomes) {
  QUORVANE_NEED_RABBITMQ(node);
  struct Case {
    std::string name;
    std::string url;
    // Empty: the connection opens; else a part of the failure's text.
    std::vector<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"guest", node->url(kVhost), {}},
      {"vhost written %2f",
       node->url_as("guest:guest", "/").replace(node->url_as("guest:guest", "/").rfind('/') + 1, 3, "%2f"),
       {}},
      {"refused port", "amqp://guest:guest@127.0.0.1:1/", {"cannot connect to 127.0.0.1:1: Connection refused"}},
      {"wrong password", node->url_as("guest:wrong", kVhost), {"403 ACCESS_REFUSED"}},
      {"unknown vhost", node->url("quorvane-no-such-vhost"), {"530 NOT_ALLOWED", "quorvane-no-such-vhost"}},
      {"user without password", node->url_as("guest", kVhost), {"403 ACCESS_REFUSED"}},
      {"unencoded @", node->url_as("guest:gu@st", kVhost), {"invalid broker URL", "%40"}},
  };
  asio::thread_pool pool(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmqpClient client;
    auto connection = run_within(pool, connect_to(client, c.url));
    if (c.failure.empty()) {
      ASSERT_TRUE(connection) << connection.error().text;
      EXPECT_TRUE(connection->is_connected());
      continue;
    }
    ASSERT_FALSE(connection);
    for (const std::string& part : c.failure)
      EXPECT_NE(connection.error().text.find(part), std::string::npos) << connection.error().text;
    // The URL's password never shows in the text.
    EXPECT_EQ(connection.error().text.find("wrong"), std::string::npos);
  }
}

TEST(AmqpClient, PassiveDeclareOfAMissingQueueClosesOnlyItsChannel) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool pool(2);
  auto connected = connect_or_fail(pool, node->url(kVhost));
  auto channel = run_within(pool, open(connected.connection));
  ASSERT_TRUE(channel) << channel.error().text;
  const std::string queue = testing::unique_name("missing");
  auto declared = run_within(pool, passive_declare(*channel, queue));
  ASSERT_FALSE(declared);
  EXPECT_NE(declared.error().text.find("channel closed by broker: 404 NOT_FOUND - no queue '" + queue + "'"),
            std::string::npos)
      << declared.error().text;
  EXPECT_FALSE(channel->is_connected());
  EXPECT_TRUE(connected.connection.is_connected());
  // Another channel on the same connection works.
  auto other = run_within(pool, open(connected.connection));
  ASSERT_TRUE(other) << other.error().text;
  EXPECT_TRUE(other->is_connected());
}

}  // namespace
}  // namespace quorvane::rabbitmq
