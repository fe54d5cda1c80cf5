// A WebSocket service that hangs, against the real test peer, with the
// connection's times shortened: each hang fails the attempt with a line
// that says what ran out, and the usual pause and retry follow.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ws_test_support.hpp"

namespace quorvane::ws {
namespace {

using namespace std::chrono_literals;
using testing::actions;
using testing::CapturedLog;
using testing::describe_lines;
using testing::script_of;
using testing::TestCertificates;
using testing::WsPeer;
using testing::WsPeerOptions;

using Lines = std::vector<std::string>;

// The program's times with the one a test is about shortened, so that a
// hang shows within the test.
ConnectionTimes short_opening() {
  ConnectionTimes times;
  times.opening_limit = 1s;
  return times;
}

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

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HungServiceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace quorvane::ws
