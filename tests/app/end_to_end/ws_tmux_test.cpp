// The first real path end to end: quorvane in a tmux pane, connected over
// WebSocket to the test peer, shows the peer's alerts as table rows, marks
// them with breaking news, never shows or logs the API key, and quits on q
// with the terminal as it was; a ping flood does not hold up the quit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "src/driver/log_file.hpp"
#include "tests/support/tmux_pane.hpp"
#include "tests/support/ws_peer.hpp"
#include "tests/support/ws_script.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::Clock;

TEST(WsTmux, AlertsFromThePeerFillTheTableAndQQuits) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  using testing::send_text;
  testing::WsPeerOptions peer_options;
  peer_options.script = testing::script_of({testing::actions({
      send_text(testing::alert_message("NVDA", "A")),
      send_text(testing::alert_message("TSLA", "B")),
      send_text(testing::alert_message("AMD", "C")),
      R"({"sleep":0.3})",
      send_text(testing::news_message("TSLA", "Tesla wins fleet order")),
  })});
  const testing::WsPeer peer(peer_options);

  // A key unlike anything else in the log, with characters that must be
  // percent-encoded.
  const std::string key = "k y/" + std::to_string(::getpid()) + "+";
  const std::string encoded = "k%20y%2F" + std::to_string(::getpid()) + "%2B";
  testing::ProgramPane pane;
  const std::size_t log_before = testing::read_file(std::string(driver::kLogFilePath)).size();
  ASSERT_TRUE(pane.start(QUORVANE_BINARY, {.args = {"--config", QUORVANE_SOURCE_DIR "/quorvane.toml", "--websocket-url",
                                                    peer.url("/alerts"), "--api-key", key}}));
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(pane.wait_for_screen(">> Tesla wins fleet order")) << pane.screen();

  const std::string screen = pane.screen();
  for (const char* row : {"H NVDA", "H TSLA", "H AMD"}) EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 alerts (standard)"), std::string::npos) << screen;
  EXPECT_TRUE(peer.wait_for_line("connect 1 /alerts?api_key=" + encoded));

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_TRUE(peer.wait_for_line("closed 1 1005"));

  const std::string err = pane.err();
  EXPECT_NE(err.find("Connection: WebSocket (" + peer.url("/alerts") + " (with auth))"), std::string::npos) << err;
  EXPECT_NE(err.find("\nQuorvane stopped\n"), std::string::npos) << err;
  const std::string log = testing::read_file(std::string(driver::kLogFilePath)).substr(log_before);
  EXPECT_NE(log.find("Connecting to WebSocket: " + peer.url("/alerts")), std::string::npos) << log;
  for (const std::string& secret : {key, encoded, std::string("k y/"), std::string("k%20y")}) {
    EXPECT_EQ(screen.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// A service that floods the connection with pings: each is answered
// inside the WebSocket layer's read, which under the flood never waits for
// anything. A quit ends the program at once all the same, not once the
// pings run out or the driver's backstop gives up on the consumer.
TEST(WsTmux, AQuitDuringAPingFloodEndsWithinASecond) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  // A million empty pings at once (FIN and the ping opcode, length 0): far
  // more than the peer reads pongs of within the stop's bound.
  std::string pings;
  pings.reserve(4'000'000);
  for (int i = 0; i < 1'000'000; ++i) pings += "8900";
  testing::WsPeerOptions peer_options;
  peer_options.script = testing::script_of({testing::actions({R"({"raw":")" + pings + R"("})"})});
  const testing::WsPeer peer(peer_options);

  testing::ProgramPane pane;
  ASSERT_TRUE(pane.start(QUORVANE_BINARY, {.args = {"--config", QUORVANE_SOURCE_DIR "/quorvane.toml", "--websocket-url",
                                                    peer.url("/alerts")}}));
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(peer.wait_for([](const std::vector<std::string>& records) {
    for (const std::string& line : records)
      if (line.rfind("pong 1", 0) == 0) return true;
    return false;
  }));

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos) << pane.err();
}

}  // namespace
}  // namespace quorvane
