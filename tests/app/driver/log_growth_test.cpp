// The log file against hostile alert services: frames of junk and floods of
// pings, from the real WebSocket and QUIC test peers, grow the log by a
// bounded amount, whatever their size and number.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agents/common/src/log.hpp"
#include "models/excerpt.hpp"
#include "tests/support/log_file_capture.hpp"
#include "tests/support/quic_test_support.hpp"
#include "tests/support/tmux_pane.hpp"
#include "tests/support/ws_test_support.hpp"

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
using testing::actions;
using testing::LogFile;
using testing::script_of;
using testing::send_text;

std::size_t lines_containing(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A failure shows the start of the log, not megabytes of it.
std::string start_of(const std::string& log) { return log.substr(0, 4000); }

// Junk of the size the WebSocket client still reads (its message limit is
// 16 MiB).
constexpr std::size_t kWebSocketJunk = 16'000'000;
// And of the size the QUIC client still reads.
constexpr std::size_t kQuicJunk = 1'000'000;

TEST(LogGrowth, WebSocketJunkFramesLogTheirStartOnly) {
  LogFile log;
  std::vector<std::string> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(R"({"text":"junk )" + std::to_string(i) + R"(","pad_to":)" + std::to_string(kWebSocketJunk) + "}");
  }
  steps.push_back(send_text(testing::alert_message("NEXT")));
  testing::WsPeerOptions options;
  options.script = script_of({actions(steps)});
  const testing::WsPeer peer(options);
  {
    auto run = testing::start_ws_consumer(peer.url());
    EXPECT_EQ(run->wait_events(2, testing::kEventDeadline), (std::vector<std::string>{"connected", "alert NEXT"}));
  }
  const std::string text = log.close();
  std::printf("3 WebSocket junk frames of %zu bytes: the log grew by %zu bytes\n", kWebSocketJunk, text.size());
  // Unbounded, the three lines would take 48 MB.
  EXPECT_LT(text.size(), 8u * 1024) << start_of(text);
  EXPECT_EQ(lines_containing(text, "WARN Failed to parse WebSocket message: expected value at line 1 column 1 - junk "),
            3u)
      << start_of(text);
  EXPECT_EQ(lines_containing(text, " bytes left out)\n"), 3u) << start_of(text);
  EXPECT_NE(text.find("- junk 0" + std::string(kExcerptBytes - 6, ' ') + "... (" +
                      std::to_string(kWebSocketJunk - kExcerptBytes) + " bytes left out)\n"),
            std::string::npos)
      << start_of(text);
}

TEST(LogGrowth, WebSocketPingFloodIsSummarised) {
  LogFile log;
  constexpr int kPings = 20000;
  testing::WsPeerOptions options;
  options.script =
      script_of({actions({R"({"pings":)" + std::to_string(kPings) + "}", send_text(testing::alert_message("NEXT"))})});
  const testing::WsPeer peer(options);
  {
    auto run = testing::start_ws_consumer(peer.url());
    // The alert comes after every ping was answered.
    EXPECT_EQ(run->wait_events(2, 6 * testing::kEventDeadline), (std::vector<std::string>{"connected", "alert NEXT"}));
  }
  const std::string text = log.close();
  std::printf("%d WebSocket pings: the log grew by %zu bytes\n", kPings, text.size());
  // A window of ten seconds writes five of the lines and their count; even
  // a slow run takes few windows. Every line written, it would be 1.4 MB.
  EXPECT_LT(text.size(), 16u * 1024) << start_of(text);
  const std::size_t written = lines_containing(text, " INFO Received WS ping, sending WS pong\n");
  EXPECT_GE(written, log::kRepeatRule.burst);
  EXPECT_LT(written, 20u * log::kRepeatRule.burst);
  EXPECT_GE(lines_containing(text, " more times: Received WS ping, sending WS pong\n"), 1u) << start_of(text);
}

class QuicLogGrowth : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<testing::TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  static std::unique_ptr<testing::QuicPeer> peer(std::string script) {
    testing::QuicPeerOptions options;
    options.script = std::move(script);
    options.cert = certificates_->path("server.pem");
    options.key = certificates_->path("server.key");
    return std::make_unique<testing::QuicPeer>(options);
  }
  static std::unique_ptr<testing::ConsumerRun> consumer(const std::string& url) {
    return testing::start_quic_consumer(url, std::nullopt, certificates_->pem("ca.pem"));
  }

  static std::unique_ptr<testing::TestCertificates> certificates_;
};

std::unique_ptr<testing::TestCertificates> QuicLogGrowth::certificates_;

TEST_F(QuicLogGrowth, JunkMessagesAndOverlongLengthsAreBounded) {
  LogFile log;
  std::vector<std::string> steps;
  for (int i = 0; i < 3; ++i) {
    steps.push_back(R"({"message":"junk )" + std::to_string(i) + R"(","pad_to":)" + std::to_string(kQuicJunk) + "}");
  }
  // Lengths over the limit, each its own stream, each a log line.
  for (int i = 0; i < 200; ++i) steps.push_back(R"({"stream_hex":"ffffffff"})");
  steps.push_back(R"({"message":)" + testing::json_string(testing::alert_message("NEXT")) + "}");
  auto server = peer(script_of({actions(steps)}));
  {
    auto run = consumer(server->url());
    EXPECT_EQ(run->wait_events(2, 3 * testing::kEventDeadline), (std::vector<std::string>{"connected", "alert NEXT"}));
  }
  const std::string text = log.close();
  std::printf("3 QUIC junk messages of %zu bytes and 200 overlong lengths: the log grew by %zu bytes\n", kQuicJunk,
              text.size());
  EXPECT_LT(text.size(), 8u * 1024) << start_of(text);
  EXPECT_EQ(lines_containing(text,
                             "WARN QUIC alert: failed to parse message: expected value at line 1 column 1 - "
                             "junk "),
            3u)
      << start_of(text);
  EXPECT_EQ(lines_containing(text, " bytes left out)\n"), 3u) << start_of(text);
  const std::size_t too_large = lines_containing(text, "WARN QUIC alert: payload too large: 4294967295 bytes\n");
  EXPECT_GE(too_large, log::kRepeatRule.burst);
  EXPECT_LT(too_large, 20u * log::kRepeatRule.burst);
  EXPECT_GE(lines_containing(text, " more times: QUIC alert: payload too large: {} bytes\n"), 1u) << start_of(text);
}

}  // namespace
}  // namespace quorvane::driver
