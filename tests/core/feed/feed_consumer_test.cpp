// The alert service's feed as both of its transports carry it, each
// consumer against a real server of its transport (the WebSocket test peer
// plain and over TLS, the QUIC test peer): the feed's messages, the Ping,
// a message that does not decode, the service's close and the shutdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/feed_transport.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace quorvane::feed {
namespace {

using testing::actions;
using testing::alert_message;
using testing::CapturedLog;
using testing::count_prefixed;
using testing::FeedTransportKind;
using testing::has_prefixed;
using testing::kEventDeadline;
using testing::news_message;
using testing::script_of;
using testing::status_message;
using testing::TestCertificates;

using Lines = std::vector<std::string>;

class FeedConsumerTest : public ::testing::TestWithParam<FeedTransportKind> {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }
  void SetUp() override { transport_ = testing::feed_transport(GetParam(), *certificates_); }

  const testing::FeedTransport& transport() const { return *transport_; }
  // `steps` as the actions of one connection.
  std::string connection(const Lines& steps) const { return actions(steps); }
  std::unique_ptr<testing::ConsumerRun> consumer(const testing::PeerProcess& server) const {
    return transport().consumer(transport().url(server));
  }

  static std::unique_ptr<TestCertificates> certificates_;
  std::unique_ptr<testing::FeedTransport> transport_;
};

std::unique_ptr<TestCertificates> FeedConsumerTest::certificates_;

TEST_P(FeedConsumerTest, FeedMessagesBecomeEventsInOrder) {
  CapturedLog log;
  const auto& t = transport();
  auto server = t.peer(
      {connection({t.message(alert_message("NVDA")), t.message(news_message("TSLA")), t.message(status_message(false)),
                   t.message(status_message(true)), t.message(alert_message("AMD"))})});
  auto run = consumer(*server);
  EXPECT_EQ(run->wait_events(6),
            (Lines{"connected", "alert NVDA", "news TSLA", "disconnected", "connected", "alert AMD"}));
  for (const std::string& line : t.connected_lines(*server)) EXPECT_TRUE(log.has(line)) << line;
  EXPECT_TRUE(log.has(t.news_line("TSLA")));
  EXPECT_TRUE(log.has(t.status_line(false)));
  EXPECT_TRUE(log.has(t.status_line(true)));
  // A status of false changes nothing about the connection.
  EXPECT_EQ(log.containing(t.error_mark()), 0u);
}

// Far more messages than one read takes in or the first grant of the
// client allows: over WebSocket many frames per read ahead, most served
// from memory, some through the executor; over QUIC one stream per
// message, far more than the 100 streams the client grants at first, as
// it returns the credit of each stream (and under load the client's socket
// drops datagrams now and then: the stream whose first packet was lost
// must still come before the ones behind it). The bound only catches a
// feed that stops: the burst takes well under a second on an idle machine
// and many seconds on a loaded one under ThreadSanitizer.
TEST_P(FeedConsumerTest, ABurstArrivesWholeAndInOrder) {
  CapturedLog log;
  const auto& t = transport();
  Lines steps;
  Lines expected{"connected"};
  for (int i = 0; i < 400; ++i) {
    steps.push_back(t.message(alert_message("S" + std::to_string(i))));
    expected.push_back("alert S" + std::to_string(i));
  }
  auto server = t.peer({connection(steps)});
  auto run = consumer(*server);
  EXPECT_EQ(run->wait_events(expected.size(), 9 * kEventDeadline), expected);
  EXPECT_EQ(log.containing(t.error_mark()), 0u) << testing::describe_lines(log.lines());
}

// The status comes after the answer, and once the service has closed the
// first connection nothing more can come on it.
TEST_P(FeedConsumerTest, AnAppLevelPingGetsExactlyOnePong) {
  CapturedLog log;
  const auto& t = transport();
  auto server = t.peer({connection({t.message(R"({"type":"Ping"})"), t.wait_for_client_messages(1),
                                    t.message(status_message(true)), t.service_close()}),
                        connection({})});
  auto run = consumer(*server);
  ASSERT_EQ(run->wait_events(4), (Lines{"connected", "connected", "disconnected", "connected"}));
  ASSERT_TRUE(server->wait_for_line(t.service_close_record())) << testing::describe_lines(server->records());
  const Lines records = server->records();
  EXPECT_EQ(count_prefixed(records, t.client_message_records(1)), 1u) << testing::describe_lines(records);
  EXPECT_TRUE(std::find(records.begin(), records.end(), t.client_message_record(1, t.pong())) != records.end())
      << testing::describe_lines(records);
  if (const auto line = t.ping_line()) {
    EXPECT_EQ(log.count(*line), 1u);
  }
}

// Dropped with a warning that names the decoder's error and the message;
// the message after it comes as usual.
TEST_P(FeedConsumerTest, AnUndecodableMessageIsLoggedAndDropped) {
  CapturedLog log;
  const auto& t = transport();
  const std::string broken = R"({"type":"Alert","data":{"symbol":"X"}})";
  auto server = t.peer({connection({t.message("not json"), t.message(broken), t.message(alert_message("NEXT"))})});
  auto run = consumer(*server);
  EXPECT_EQ(run->wait_events(2), (Lines{"connected", "alert NEXT"}));
  for (const std::string& text : {std::string("not json"), broken}) {
    auto decoded = ServerMessage::from_json(text);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(log.has(t.parse_failure_line(decoded.error().message, text))) << text << "\n"
                                                                              << testing::describe_lines(log.lines());
  }
  EXPECT_EQ(log.containing(t.error_mark()), 0u);
}

// The peer sees the client's own close (over WebSocket a close frame
// without a status code, over QUIC code 0 with the reason "shutdown"), not
// a dropped line.
TEST_P(FeedConsumerTest, ShutdownWhileConnectedClosesTheConnection) {
  CapturedLog log;
  const auto& t = transport();
  auto server = t.peer({connection({})});
  auto run = consumer(*server);
  ASSERT_EQ(run->wait_events(1), Lines{"connected"});
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
  EXPECT_TRUE(server->wait_for_line(t.shutdown_close_record())) << testing::describe_lines(server->records());
  EXPECT_TRUE(log.has(t.shutdown_line()));
  EXPECT_EQ(log.containing(t.error_mark()), 0u);
  EXPECT_EQ(run->events(), Lines{"connected"});
}

// The service never completes its side of the opening (over WebSocket the
// upgrade's answer, over QUIC the auth line's reply): a quit ends the task
// at once, with nothing more said than that it stops.
TEST_P(FeedConsumerTest, ShutdownWhileTheServiceHoldsTheOpeningEndsAtOnce) {
  CapturedLog log;
  const auto& t = transport();
  auto server = t.peer({t.held_opening()});
  auto run = consumer(*server);
  ASSERT_TRUE(server->wait_for([&](const Lines& records) { return has_prefixed(records, t.held_opening_record()); }))
      << testing::describe_lines(server->records());
  const auto asked = std::chrono::steady_clock::now();
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, testing::kImmediateTaskStop);
  if (const auto closed = t.held_opening_close_record()) {
    EXPECT_TRUE(server->wait_for_line(*closed)) << testing::describe_lines(server->records());
  }
  EXPECT_EQ(log.lines(), t.held_opening_stop_lines(*server));
  EXPECT_TRUE(run->events().empty());
}

TEST_P(FeedConsumerTest, TheServiceClosingIsAnErrorFollowedByANewConnection) {
  CapturedLog log;
  const auto& t = transport();
  auto server = t.peer({connection({t.message(alert_message("FIRST")), t.service_close()}), connection({})});
  auto run = consumer(*server);
  EXPECT_EQ(run->wait_events(4), (Lines{"connected", "alert FIRST", "disconnected", "connected"}));
  EXPECT_TRUE(server->wait_for_line(t.connect_record(2)));
  for (const std::string& line : t.service_close_lines())
    EXPECT_TRUE(log.has(line)) << line << "\n" << testing::describe_lines(log.lines());
  EXPECT_EQ(log.count(t.reconnect_line()), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothTransports, FeedConsumerTest,
                         ::testing::Values(FeedTransportKind::WebSocket, FeedTransportKind::WebSocketTls,
                                           FeedTransportKind::Quic),
                         [](const ::testing::TestParamInfo<FeedTransportKind>& info) {
                           return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace quorvane::feed
