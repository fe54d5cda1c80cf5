// A WebSocket service that hangs, or takes nothing of what the client
// writes, against the real test peer, with the connection's times
// shortened: each hang fails the attempt with a line that says what ran
// out, and the usual pause and retry follow; a quiet service that answers
// pings stays connected, also while the client reads nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ws_test_support.hpp"

namespace quorvane::ws {
namespace {

using namespace std::chrono_literals;
using testing::actions;
using testing::alert_message;
using testing::CapturedLog;
using testing::count_prefixed;
using testing::describe_lines;
using testing::script_of;
using testing::send_text;
using testing::TestCertificates;
using testing::WsPeer;
using testing::WsPeerOptions;

using Lines = std::vector<std::string>;

// The program's times with the one a test is about shortened, so that a
// hang shows within the test. Between a ping and the dead limit there is
// room for a loaded machine.
ConnectionTimes short_opening() {
  ConnectionTimes times;
  times.opening_limit = 1s;
  return times;
}

ConnectionTimes short_silence() {
  ConnectionTimes times;
  times.ping_after = 500ms;
  times.dead_after = 2s;
  return times;
}

// (A service whose kernel drops the client's acknowledgements once its
// buffer is full may hold back its own sending for seconds; only the write
// limit is short here, so that pause cannot end the connection first.)
ConnectionTimes short_write() {
  ConnectionTimes times;
  times.write_limit = 1s;
  return times;
}

// How long a healthy service is watched: well over twice the dead limit.
constexpr std::chrono::seconds kWatched{5};

class HungServiceTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  bool tls() const { return GetParam(); }

  std::unique_ptr<WsPeer> peer(const Lines& connections, std::vector<std::string> args = {}) const {
    WsPeerOptions options;
    options.script = script_of(connections);
    options.args = std::move(args);
    if (tls()) {
      options.cert = certificates_->path("server.pem");
      options.key = certificates_->path("server.key");
    }
    return std::make_unique<WsPeer>(options);
  }

  std::unique_ptr<testing::ConsumerRun> consumer(const std::string& url, const ConnectionTimes& times,
                                                 std::size_t room = consumer::kAlertChannelCapacity) const {
    return std::make_unique<testing::ConsumerRun>(
        testing::ws_consumer(url, tls() ? std::optional(certificates_->pem("ca.pem")) : std::nullopt,
                             testing::kTestPause, times),
        room);
  }

  static std::unique_ptr<TestCertificates> certificates_;
};

std::unique_ptr<TestCertificates> HungServiceTest::certificates_;

// The service that never answers: the connect (a full accept queue: the
// kernel drops the client's SYN), TLS (accepted, never a byte back) or the
// upgrade (the request read, never answered).
TEST_P(HungServiceTest, AnOpeningThatHangsFailsAtItsLimitAndIsRetried) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string script;
    std::string step;  // "{port}" stands for the peer's port
    bool tls_only;
  };
  const std::vector<Case> cases = {
      {"the connect", {"--full-backlog"}, "", "the TCP connection to 127.0.0.1:{port}", false},
      {"the TLS handshake", {"--silent"}, "", "the TLS handshake", true},
      {"the upgrade", {}, R"({"hang":true})", "the upgrade", false},
  };
  for (const Case& c : cases) {
    if (c.tls_only && !tls()) continue;
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer({c.script.empty() ? actions({}) : c.script}, c.args);
    const std::string url = std::string(tls() ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server->port()) + "/";
    auto run = consumer(url, short_opening());
    EXPECT_EQ(run->wait_events(1), Lines{"disconnected"}) << describe_lines(log.lines());
    std::string step = c.step;
    if (const auto at = step.find("{port}"); at != std::string::npos)
      step.replace(at, 6, std::to_string(server->port()));
    EXPECT_TRUE(log.has("ERROR WebSocket error: WebSocket opening timed out after 1 s: " + step + " did not complete"))
        << describe_lines(log.lines());
    EXPECT_TRUE(log.wait_for("INFO Reconnecting to WebSocket...")) << describe_lines(log.lines());
  }
}

// Upgraded, one alert, then neither a frame nor a read: the client's ping
// goes unanswered, and the dead limit counts from the alert.
TEST_P(HungServiceTest, AServiceThatFallsSilentIsDeadAtTheLimitAndIsRetried) {
  CapturedLog log;
  auto server = peer({actions({send_text(alert_message("HUNG")), R"({"hold":true})"}), actions({})});
  auto run = consumer(server->url(), short_silence());
  EXPECT_EQ(run->wait_events(4), (Lines{"connected", "alert HUNG", "disconnected", "connected"}));
  EXPECT_TRUE(
      log.has("ERROR WebSocket error: WebSocket connection timed out: nothing received from the service for 2 s"))
      << describe_lines(log.lines());
  EXPECT_TRUE(server->wait_for_line("connect 2 /"));
}

// The service floods the client with pings and never reads, so the pongs
// fill its receive window and the client's send buffer: the pong that does
// not get through fails the connection. (The text pong to an app-level
// ping goes through the same layer, but it is six times smaller, so its
// flood would take six times as many frames to fill the buffers.)
TEST_P(HungServiceTest, AWriteTheServiceTakesNothingOfFailsAtTheLimitAndIsRetried) {
  CapturedLog log;
  auto server = peer({actions({R"({"stop_reading":true})", R"({"pings":100000000,"size":125})"}), actions({})});
  auto run = consumer(server->url(), short_write());
  // A few megabytes of pongs; the bound allows for a sanitizer's slowdown.
  EXPECT_EQ(run->wait_events(3, 3 * testing::kEventDeadline), (Lines{"connected", "disconnected", "connected"}));
  EXPECT_TRUE(log.has("ERROR WebSocket error: WebSocket send timed out: the service took no data for 1 s"));
  EXPECT_TRUE(server->wait_for_line("connect 2 /"));
}

// A service with nothing to say that answers every ping is never dropped:
// neither while the client waits for it, however long, nor while the
// client reads nothing because the main loop takes no events (the
// service's frames wait unread in the socket meanwhile), nor after that.
TEST_P(HungServiceTest, AQuietServiceThatAnswersPingsStaysConnected) {
  struct Case {
    std::string name;
    Lines steps;
    std::size_t room;
    // How long the test looks on before it takes the events.
    std::chrono::milliseconds watched;
    Lines events;
    // The client's pings the service has seen by the end.
    std::size_t pings;
    bool tls_too;
  };
  const std::vector<Case> cases = {
      // Well over twice the dead limit; a ping every half second.
      {"quiet", {}, consumer::kAlertChannelCapacity, 5s, {"connected"}, 4, true},
      // Past the dead limit with the alert channel full; the pings start
      // once the events are taken.
      {"the main loop takes nothing for a while",
       {send_text(alert_message("A1")), send_text(alert_message("A2")), send_text(alert_message("A3"))},
       1,
       3s,
       {"connected", "alert A1", "alert A2", "alert A3"},
       2,
       false},
  };
  for (const Case& c : cases) {
    if (tls() && !c.tls_too) continue;
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer({actions(c.steps)});
    auto run = consumer(server->url(), short_silence(), c.room);
    ASSERT_TRUE(server->wait_for_line("connect 1 /"));
    std::this_thread::sleep_for(c.watched);
    EXPECT_EQ(run->wait_events(c.events.size()), c.events);
    EXPECT_TRUE(server->wait_for([&](const Lines& records) { return count_prefixed(records, "ping 1 ") >= c.pings; }))
        << describe_lines(server->records());
    EXPECT_EQ(run->events(), c.events);
    EXPECT_EQ(log.containing("ERROR"), 0u) << describe_lines(log.lines());
    EXPECT_EQ(count_prefixed(server->records(), "connect "), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HungServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace quorvane::ws
