// The AMQP client against the private RabbitMQ node: connecting, channels
// and what a broker's refusal does to them; a silent broker given up.

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "tests/support/broker_test_support.hpp"
#include "tests/support/silent_listener.hpp"

namespace quorvane::rabbitmq {
namespace {

namespace asio = boost::asio;
using testing::run_within;

constexpr std::string_view kVhost = "quorvane-connect";

asio::awaitable<AmqpResult<AmqpConnection>> connect_to(AmqpClient client, std::string url) {
  auto connection = co_await client.connect(std::move(url));
  co_return connection;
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
      {"vhost written %2f", "amqp://guest:guest@127.0.0.1:" + std::to_string(node->port()) + "/%2f", {}},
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

// A broker that takes the connection and never answers is given up at
// the connect timeout (shortened here through the URL).
TEST(AmqpClient, ASilentBrokerIsGivenUpAtTheConnectTimeout) {
  const testing::SilentListener silent;
  const std::string target = "127.0.0.1:" + std::to_string(silent.port());
  asio::thread_pool pool(2);
  AmqpClient client;
  auto connection = run_within(pool, connect_to(client, "amqp://" + target + "/?connection_timeout=300"));
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().text, "cannot log in to " + target + ": no answer within 300 ms");
}

// Connects with a client of its own until `listener` hears the connection
// arrive, then gives up the wait and lets go of the client.
asio::awaitable<bool> connect_until_heard(std::string url, int listener) {
  using namespace asio::experimental::awaitable_operators;
  AmqpClient client;
  asio::posix::stream_descriptor heard(co_await asio::this_coro::executor, ::fcntl(listener, F_DUPFD_CLOEXEC, 0));
  auto first = co_await (connect_to(client, std::move(url)) ||
                         heard.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable));
  const bool was_heard = first.index() == 1;
  co_return was_heard;
}

// True when the peer of `fd` closes within `limit` (whatever it sent first).
bool closed_within(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) return false;
    char chunk[512];
    if (::read(fd, chunk, sizeof chunk) <= 0) return true;
  }
}

// A client let go while it waits for a broker that took the connection and
// never answers (in the login, or in the TLS handshake) ends that connect
// at once: the broker sees the connection drop long before the connect
// timeout, so the client's thread has stopped with its owner.
TEST(AmqpClient, LettingGoDuringAConnectToASilentBrokerEndsTheConnect) {
  for (const std::string scheme : {"amqp", "amqps"}) {
    SCOPED_TRACE(scheme);
    const testing::SilentListener silent;
    const std::string url = scheme + "://127.0.0.1:" + std::to_string(silent.port()) + "/?connection_timeout=60000";
    asio::thread_pool pool(2);
    ASSERT_TRUE(run_within(pool, connect_until_heard(url, silent.fd())));
    const int accepted = silent.accept_within(testing::kEventDeadline);
    ASSERT_GE(accepted, 0);
    EXPECT_TRUE(closed_within(accepted, testing::kEventDeadline));
    ::close(accepted);
  }
}

TEST(AmqpClient, PassiveDeclareOfAMissingQueueClosesOnlyItsChannel) {
  QUORVANE_NEED_RABBITMQ(node);
  asio::thread_pool pool(2);
  const auto connected = testing::connect_client(pool, node->url(kVhost));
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

// A connection to the test group's vhost, and queues of the test's own.
class AmqpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVANE_NEED_RABBITMQ(found);
    node_ = found;
    connected_.emplace(testing::connect_client(pool_, node_->url(kVhost)));
  }

  // A new queue named after `base`, declared with `arguments`.
  std::string fresh_queue(std::string_view base, FieldTable arguments = {}) {
    const std::string queue = testing::unique_name(base);
    declare(queue, std::move(arguments));
    return queue;
  }

  void declare(const std::string& queue, FieldTable arguments = {}) {
    const AmqpChannel channel = connected_->channel(pool_);
    auto declared = run_within(pool_, [&]() -> asio::awaitable<AmqpResult<QueueDeclareOk>> {
      QueueDeclare request(queue);
      request.arguments = std::move(arguments);
      auto ok = co_await channel.queue_declare(std::move(request));
      co_return ok;
    }());
    if (!declared) throw std::runtime_error("declare failed: " + declared.error().text);
  }

  AmqpResult<QueueDeclareOk> inspect(const std::string& queue) {
    return testing::inspect_queue(pool_, *connected_, queue);
  }

  asio::thread_pool pool_{2};
  const testing::RabbitNode* node_ = nullptr;
  std::optional<testing::TestConnection> connected_;
};

asio::awaitable<AmqpResult<DeliveryStream>> consume(AmqpChannel channel, std::string queue,
                                                    std::uint16_t prefetch = 10) {
  auto qos = co_await channel.basic_qos(prefetch, false);
  if (!qos) co_return fail(std::move(qos).error());
  BasicConsume request(std::move(queue));
  request.consumer_tag = "quorvane-test";
  auto stream = co_await channel.basic_consume(std::move(request));
  co_return stream;
}

asio::awaitable<AmqpResult<std::optional<Delivery>>> next_of(DeliveryStream& stream) {
  auto next = co_await stream.next();
  co_return next;
}

TEST_F(AmqpClientTest, PassiveDeclareReportsConsumersAndMessages) {
  const std::string queue = fresh_queue("counted");
  node_->publish(kVhost, "", queue, {"1", "2", "3"});
  auto idle = inspect(queue);
  ASSERT_TRUE(idle) << idle.error().text;
  EXPECT_EQ(idle->queue, queue);
  EXPECT_EQ(idle->consumer_count, 0u);
  EXPECT_EQ(idle->message_count, 3u);

  // Consumers on two other connections; prefetch 1 leaves two messages ready.
  std::vector<testing::TestConnection> others;
  std::vector<DeliveryStream> streams;
  for (int i = 0; i < 2; ++i) {
    others.push_back(testing::connect_client(pool_, node_->url(kVhost)));
    auto stream = run_within(pool_, consume(others.back().channel(pool_), queue, 1));
    ASSERT_TRUE(stream) << stream.error().text;
    streams.push_back(std::move(*stream));
  }
  auto busy = inspect(queue);
  ASSERT_TRUE(busy) << busy.error().text;
  EXPECT_EQ(busy->consumer_count, 2u);
  EXPECT_EQ(busy->message_count, 1u);
}

TEST_F(AmqpClientTest, AnInequivalentRedeclarationShowsTheBrokersWords) {
  const std::string queue = testing::unique_name("inequivalent");
  FieldTable first;
  first.long_long("x-message-ttl", 5000);
  declare(queue, first);
  const AmqpChannel channel = connected_->channel(pool_);
  auto declared = run_within(pool_, [&]() -> asio::awaitable<AmqpResult<QueueDeclareOk>> {
    QueueDeclare declare(queue);
    declare.arguments.long_long("x-message-ttl", 6000);
    auto ok = co_await channel.queue_declare(std::move(declare));
    co_return ok;
  }());
  ASSERT_FALSE(declared);
  EXPECT_EQ(declared.error().text,
            "channel closed by broker: 406 PRECONDITION_FAILED - inequivalent arg 'x-message-ttl' for queue '" + queue +
                "' in vhost '" + std::string(kVhost) + "': received '6000' but current is '5000'");
  EXPECT_TRUE(connected_->connection.is_connected());
}

// Decisions on a refusal read the reply code and the refused method, which
// the error carries beside the broker's words; a failure found on our side
// carries none.
TEST_F(AmqpClientTest, ARefusalCarriesTheReplyCodeAndTheRefusedMethod) {
  const std::string queue = fresh_queue("refusals");
  const std::string missing = testing::unique_name("missing");
  const auto other = testing::connect_client(pool_, node_->url(kVhost));
  const std::string locked = testing::unique_name("locked");
  QueueDeclare exclusive(locked);
  exclusive.exclusive = true;
  testing::declare_queue_on(pool_, other, std::move(exclusive));

  struct Case {
    std::string name;
    std::function<asio::awaitable<AmqpResult<void>>(AmqpChannel)> request;
    std::optional<BrokerReply> reply;
  };
  const auto done = [](auto result) -> AmqpResult<void> {
    if (!result) return fail(std::move(result).error());
    return {};
  };
  const std::vector<Case> cases = {
      {"a missing queue checked",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         auto declared = co_await passive_declare(channel, missing);
         co_return done(std::move(declared));
       },
       BrokerReply(404, kQueueDeclare)},
      {"a binding to a missing exchange",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         auto bound = co_await channel.queue_bind(QueueBind(queue, missing));
         co_return bound;
       },
       BrokerReply(404, kQueueBind)},
      {"a consumer of a missing queue",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         auto stream = co_await channel.basic_consume(BasicConsume(missing));
         co_return done(std::move(stream));
       },
       BrokerReply(404, kBasicConsume)},
      {"a declaration with other arguments",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         QueueDeclare declare(queue);
         declare.arguments.long_long("x-message-ttl", 6000);
         auto declared = co_await channel.queue_declare(std::move(declare));
         co_return done(std::move(declared));
       },
       BrokerReply(406, kQueueDeclare)},
      {"another connection's exclusive queue checked",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         auto declared = co_await passive_declare(channel, locked);
         co_return done(std::move(declared));
       },
       BrokerReply(405, kQueueDeclare)},
      {"a request on a channel the broker closed before",
       [&](AmqpChannel channel) -> asio::awaitable<AmqpResult<void>> {
         auto refused = co_await passive_declare(channel, missing);
         if (refused) co_return AmqpResult<void>();
         auto again = co_await passive_declare(channel, queue);
         co_return done(std::move(again));
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run_within(pool_, c.request(connected_->channel(pool_)));
    ASSERT_FALSE(result);
    const std::optional<BrokerReply>& reply = result.error().reply;
    ASSERT_EQ(reply.has_value(), c.reply.has_value()) << result.error().text;
    if (!reply) continue;
    EXPECT_EQ(reply->code, c.reply->code) << result.error().text;
    EXPECT_EQ(reply->method, c.reply->method) << result.error().text;
    // The text carries the same code, for the log.
    EXPECT_NE(result.error().text.find(fmt::format("channel closed by broker: {} ", reply->code)), std::string::npos)
        << result.error().text;
  }
  EXPECT_TRUE(connected_->connection.is_connected());
}

// Sending on a channel the broker closed would make it close the whole
// connection (504 CHANNEL_ERROR): an acknowledgement there fails here.
TEST_F(AmqpClientTest, AnAckOnAChannelTheBrokerClosedFailsWithoutHarmingTheConnection) {
  const std::string queue = fresh_queue("acked");
  node_->publish(kVhost, "", queue, {"held"});

  const AmqpChannel channel = connected_->channel(pool_);
  auto stream = run_within(pool_, consume(channel, queue));
  ASSERT_TRUE(stream) << stream.error().text;
  auto delivery = run_within(pool_, next_of(*stream));
  ASSERT_TRUE(delivery && *delivery);
  EXPECT_EQ((*delivery)->body(), "held");

  // A refusal on the consumer's own channel closes it on the broker.
  const std::string missing = testing::unique_name("missing");
  auto refused = run_within(pool_, passive_declare(channel, missing));
  ASSERT_FALSE(refused);
  const std::string reason =
      "channel closed by broker: 404 NOT_FOUND - no queue '" + missing + "' in vhost '" + std::string(kVhost) + "'";
  EXPECT_EQ(refused.error().text, reason);

  auto acked = (*delivery)->ack();
  ASSERT_FALSE(acked);
  EXPECT_EQ(acked.error().text, "channel is not open (" + reason + ")");
  auto after = run_within(pool_, next_of(*stream));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text, reason);

  EXPECT_TRUE(connected_->connection.is_connected());
  // The message went back to the queue, and the connection still serves.
  ASSERT_TRUE(testing::eventually([&] {
    auto inspected = inspect(queue);
    return inspected && inspected->message_count == 1 && inspected->consumer_count == 0;
  }));
}

TEST_F(AmqpClientTest, ChannelNumbersAreUsedAgainAfterTheirClose) {
  // More than the broker's channel_max (2047) over the connection's life.
  auto cycles = run_within(
      pool_,
      [&]() -> asio::awaitable<AmqpResult<std::uint16_t>> {
        std::uint16_t highest = 0;
        for (int i = 0; i < 3000; ++i) {
          auto channel = co_await connected_->connection.open_channel();
          if (!channel) co_return fail(std::move(channel).error());
          highest = std::max(highest, channel->number());
        }
        co_return highest;
      }(),
      std::chrono::milliseconds(120000));
  ASSERT_TRUE(cycles) << cycles.error().text;
  EXPECT_LT(*cycles, 10);
  EXPECT_TRUE(connected_->connection.is_connected());
}

TEST_F(AmqpClientTest, DeletingTheQueueEndsTheStream) {
  const std::string queue = fresh_queue("deleted");
  auto stream = run_within(pool_, consume(connected_->channel(pool_), queue));
  ASSERT_TRUE(stream) << stream.error().text;

  const AmqpChannel other = connected_->channel(pool_);
  auto deleted = run_within(pool_, [&]() -> asio::awaitable<AmqpResult<std::uint32_t>> {
    auto count = co_await other.queue_delete(QueueDelete(queue));
    co_return count;
  }());
  ASSERT_TRUE(deleted) << deleted.error().text;
  auto ended = run_within(pool_, next_of(*stream), std::chrono::milliseconds(10000));
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_FALSE(ended->has_value());
  EXPECT_TRUE(connected_->connection.is_connected());
}

TEST_F(AmqpClientTest, DeliveriesAreSettledOneByOne) {
  const std::string queue = testing::unique_name("settled");
  declare(queue + ".dlq");
  FieldTable dead_letter;
  dead_letter.long_string("x-dead-letter-exchange", "").long_string("x-dead-letter-routing-key", queue + ".dlq");
  declare(queue, dead_letter);
  node_->publish(kVhost, "", queue, {"acked", "refused", "requeued"});

  auto stream = run_within(pool_, consume(connected_->channel(pool_), queue));
  ASSERT_TRUE(stream) << stream.error().text;
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    auto delivery = run_within(pool_, next_of(*stream));
    ASSERT_TRUE(delivery && *delivery);
    bodies.push_back((*delivery)->body());
    EXPECT_EQ((*delivery)->routing_key(), queue);
    AmqpResult<void> settled = AmqpResult<void>();
    if (i == 0) settled = (*delivery)->ack();
    if (i == 1) settled = (*delivery)->nack(false);
    if (i == 2) settled = (*delivery)->nack(true);
    ASSERT_TRUE(settled) << settled.error().text;
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"acked", "refused", "requeued"}));
  // The requeued one comes again, marked so.
  auto again = run_within(pool_, next_of(*stream));
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->body(), "requeued");
  EXPECT_TRUE((*again)->redelivered());
  // The refused one was dead-lettered.
  ASSERT_TRUE(testing::eventually([&] {
    auto dlq = inspect(queue + ".dlq");
    return dlq && dlq->message_count == 1;
  }));
}

TEST_F(AmqpClientTest, LettingTheStreamGoReturnsUnacknowledgedDeliveries) {
  const std::string queue = fresh_queue("returned");
  node_->publish(kVhost, "", queue, {"a", "b"});
  {
    auto stream = run_within(pool_, consume(connected_->channel(pool_), queue));
    ASSERT_TRUE(stream) << stream.error().text;
    for (int i = 0; i < 2; ++i) {
      auto delivery = run_within(pool_, next_of(*stream));
      ASSERT_TRUE(delivery && *delivery);
    }
  }
  ASSERT_TRUE(testing::eventually([&] {
    auto inspected = inspect(queue);
    return inspected && inspected->message_count == 2 && inspected->consumer_count == 0;
  }));
}

// With prefetch 0 the broker sends everything at once; the client reads
// only as fast as the stream is taken from, and loses nothing meanwhile.
TEST_F(AmqpClientTest, AnUnlimitedPrefetchIsReadAsTheStreamIsTaken) {
  constexpr int kMessages = 3000;
  const auto connected = testing::connect_client(pool_, node_->url(kVhost));
  const std::string queue = fresh_queue("unlimited");
  std::vector<std::string> bodies;
  for (int i = 0; i < kMessages; ++i) bodies.push_back(std::to_string(i));
  node_->publish(kVhost, "", queue, bodies);

  const AmqpChannel other = connected_->channel(pool_);
  auto stream = run_within(pool_, consume(connected_->channel(pool_), queue, 0));
  ASSERT_TRUE(stream) << stream.error().text;
  // The broker sends it all while nothing is taken: every message is out
  // of the queue, unacknowledged.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::queue_counts(*node_, std::string(kVhost), queue) == std::pair<long, long>{0, kMessages};
  }));
  // A request on another channel waits behind the unread deliveries...
  auto inspected = testing::start_any(pool_, passive_declare(other, queue));
  // ...which all arrive, in order, and are acknowledged.
  auto taken = run_within(
      pool_,
      [&]() -> asio::awaitable<AmqpResult<int>> {
        for (int i = 0; i < kMessages; ++i) {
          auto delivery = co_await stream->next();
          if (!delivery) co_return fail(std::move(delivery).error());
          if (!*delivery || (*delivery)->body() != std::to_string(i)) co_return i;
          auto acked = (*delivery)->ack();
          if (!acked) co_return fail(std::move(acked).error());
        }
        co_return kMessages;
      }(),
      std::chrono::milliseconds(60000));
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_EQ(*taken, kMessages);
  ASSERT_TRUE(testing::ready_within(inspected, std::chrono::milliseconds(10000)));
  auto declared = std::move(*inspected.get());
  ASSERT_TRUE(declared) << declared.error().text;
  EXPECT_EQ(declared->consumer_count, 1u);
}

TEST_F(AmqpClientTest, AmqpsTrustsTheSystemStoreAndChecksTheName) {
  const std::string ca = node_->ca_file();
  const std::string other_ca = ca.substr(0, ca.rfind('/') + 1) + "other-ca.pem";
  struct Case {
    std::string host;
    std::string trusted;
    std::string failure;  // empty: connects
  };
  const std::vector<Case> cases = {
      {"localhost", ca, ""},
      {"127.0.0.1", ca, ""},
      {"127.0.0.1", other_ca,
       "TLS handshake failed: certificate verify failed: self-signed certificate in certificate chain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " trusting " + c.trusted);
    // The store OpenSSL loads by default; read at each connection.
    ::setenv("SSL_CERT_FILE", c.trusted.c_str(), 1);
    AmqpClient client;
    auto connection = run_within(pool_, connect_to(client, node_->tls_url(c.host, kVhost)));
    if (c.failure.empty()) {
      ASSERT_TRUE(connection) << connection.error().text;
      auto channel = run_within(pool_, open(*connection));
      EXPECT_TRUE(channel) << channel.error().text;
    } else {
      ASSERT_FALSE(connection);
      EXPECT_NE(connection.error().text.find(c.failure), std::string::npos) << connection.error().text;
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace quorvane::rabbitmq
