// The log file against peers that put line breaks in their texts, to write
// lines of their own into it (a time stamp, a level, a message of the
// program's): every text that reaches the log from a real peer (the
// WebSocket and QUIC test peers, the private RabbitMQ node) stays on the
// line of the event that quotes it, its line feeds and carriage returns
// escaped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/broker_test_support.hpp"
#include "tests/support/consumer_test_support.hpp"
#include "tests/support/evaluated_body.hpp"
#include "tests/support/log_file_capture.hpp"
#include "tests/support/quic_test_support.hpp"
#include "tests/support/ws_test_support.hpp"
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
using testing::actions;
using testing::json_string;
using testing::LogFile;
using testing::script_of;
using testing::send_text;
using Lines = std::vector<std::string>;

// What a peer would like to see as a line of its own: the program's own
// line format, at a time no run of the test has.
constexpr std::string_view kForgedStamp = "1999-01-01T00:00:00.000000Z";
const std::string kForged = std::string(kForgedStamp) + "  INFO QUIC alerts: authenticated";

// A place a peer's text reaches the log, and what its line must then hold:
// the text with its line breaks escaped.
struct Place {
  const char* name;
  std::string shown;
};

// Every place's text is in the log, and no line starts as the peer wished.
void expect_no_forged_line(const std::string& log, const std::vector<Place>& places) {
  for (const Place& place : places) EXPECT_NE(log.find(place.shown), std::string::npos) << place.name << "\n" << log;
  std::size_t start = 0;
  while (start < log.size()) {
    const std::size_t end = std::min(log.find('\n', start), log.size());
    EXPECT_FALSE(std::string_view(log).substr(start, end - start).starts_with(kForgedStamp))
        << log.substr(start, end - start);
    start = end + 1;
  }
}

TEST(LogLineBreaks, NoWebSocketPeerTextStartsALine) {
  const std::vector<Place> places = {
      {"junk frame",
       "WARN Failed to parse WebSocket message: expected value at line 1 column 1 - junk\\u{a}" + kForged},
      {"decoder's error quoting a value",
       "WARN Failed to parse WebSocket message: unknown variant `Ping\\u{d}\\u{a}" + kForged + "`, expected one of"},
  };
  LogFile log;
  testing::WsPeerOptions options;
  options.script = script_of({actions({
      send_text("junk\n" + kForged),
      send_text(R"({"type":)" + json_string("Ping\r\n" + kForged) + "}"),
      send_text(testing::alert_message("NEXT")),
  })});
  const testing::WsPeer peer(options);
  {
    auto run = testing::start_ws_consumer(peer.url());
    EXPECT_EQ(run->wait_events(2), (Lines{"connected", "alert NEXT"}));
  }
  expect_no_forged_line(log.close(), places);
}

class QuicLogLineBreaks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<testing::TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  static std::unique_ptr<testing::TestCertificates> certificates_;
};

std::unique_ptr<testing::TestCertificates> QuicLogLineBreaks::certificates_;

TEST_F(QuicLogLineBreaks, NoQuicPeerTextStartsALine) {
  const std::string reason = "bye\n" + kForged;
  const std::vector<Place> places = {
      {"junk message",
       "WARN QUIC alert: failed to parse message: expected value at line 1 column 1 - junk\\u{a}" + kForged},
      {"close reason, accept line",
       "ERROR QUIC alert: uni stream accept error: Connection closed by the service: application error 7 (bye\\u{a}" +
           kForged + ")\n"},
      {"close reason, error line",
       "ERROR QUIC alert error: QUIC uni stream error: Connection closed by the service: application error 7 "
       "(bye\\u{a}" +
           kForged + ")\n"},
  };
  LogFile log;
  testing::QuicPeerOptions options;
  // The first connection sends junk and closes with the reason; the next
  // one stays.
  options.script = script_of({actions({
                                  R"({"message":)" + json_string("junk\n" + kForged) + "}",
                                  R"({"close":[7,)" + json_string(reason) + "]}",
                              }),
                              actions({})});
  options.cert = certificates_->path("server.pem");
  options.key = certificates_->path("server.key");
  const testing::QuicPeer peer(options);
  {
    auto run = testing::start_quic_consumer(peer.url(), std::nullopt, certificates_->pem("ca.pem"));
    EXPECT_EQ(run->wait_events(3, 3 * testing::kEventDeadline), (Lines{"connected", "disconnected", "connected"}));
  }
  expect_no_forged_line(log.close(), places);
}

// Its own vhost: the test closes every connection of it.
const std::string kVhost = "quorvane-log";

TEST(LogLineBreaks, NoBrokerTextStartsALine) {
  QUORVANE_NEED_RABBITMQ(node);
  const std::string exchange = "palvorine.alerts.evaluated";
  const std::string reason = "bye\n" + kForged;
  const std::vector<Place> places = {
      {"evaluated alert's text", "ERROR Failed to parse evaluated alert: unknown variant `squeeze\\u{a}" + kForged},
      {"broker's close reason",
       "ERROR Consumer error: connection closed by broker: 320 CONNECTION_FORCED - bye\\u{a}" + kForged},
  };
  LogFile log;
  {
    broker::AlertConsumerOptions options;
    options.reconnect_pause = testing::kTestPause;
    const std::string url = node->url(kVhost);
    const std::string name = testing::unique_name("breaks");
    testing::ConsumerRun run([&]() -> boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> {
      AppResult<std::unique_ptr<broker::AlertConsumer>> made =
          co_await broker::AlertConsumer::create(url, exchange, name, 10, options);
      if (!made) co_return fail(std::move(made).error());
      co_return consumer::ConsumerPtr(std::move(made).value());
    });
    ASSERT_EQ(run.wait_events(1), Lines{"connected"});
    const std::string forged_type = json_string("squeeze\n" + kForged);
    node->publish(
        kVhost, exchange, "",
        {testing::Body().set("alert_type", forged_type).text(), testing::Body().set("symbol", R"("NEXT")").text()});
    ASSERT_EQ(run.wait_events(2), (Lines{"connected", "evaluated NEXT"}));

    for (const std::string& pid : testing::connection_pids(*node, kVhost)) node->ctl({"close_connection", pid, reason});
    ASSERT_EQ(run.wait_events(5, 3 * testing::kEventDeadline).size(), 5u) << testing::describe_lines(run.events());
  }
  expect_no_forged_line(log.close(), places);
}

}  // namespace
}  // namespace quorvane::driver
