// The QUIC path end to end: the program in a tmux pane, connected over
// QUIC to the test peer (@matrixai/quic), shows the peer's alerts as table
// rows, marks them with breaking news, never shows or logs the API key,
// and quits on q with the terminal as it was and the connection closed
// with code 0 and reason "shutdown". The program is the driver harness
// with the program's own QUIC consumer, trusting the test CA instead of
// the built-in roots (tests/support/programs/driver_harness.cpp).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "src/driver/log_file.hpp"
#include "tests/support/quic_peer.hpp"
#include "tests/support/tmux_pane.hpp"
#include "tests/support/ws_script.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

std::string message(std::string_view text) { return R"({"message":)" + testing::json_string(text) + "}"; }

testing::QuicPeerOptions peer_options(const testing::TestCertificates& certificates, std::string script) {
  testing::QuicPeerOptions options;
  options.cert = certificates.path("server.pem");
  options.key = certificates.path("server.key");
  options.script = std::move(script);
  return options;
}

TEST(QuicTmux, AlertsFromThePeerFillTheTableAndQQuits) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  const testing::TestCertificates certificates;
  const testing::QuicPeer peer(
      peer_options(certificates, testing::script_of({testing::actions({
                                     message(testing::alert_message("NVDA", "A")),
                                     message(testing::alert_message("TSLA", "B")),
                                     message(testing::alert_message("AMD", "C")),
                                     R"({"sleep":0.3})",
                                     message(testing::news_message("TSLA", "Tesla wins fleet order")),
                                 })})));

  // A key unlike anything else in the log, with a character JSON escapes.
  const std::string key = "k\"y" + std::to_string(::getpid());
  testing::ProgramPane pane;
  const std::string log_path = (pane.dir() / "log").string();
  ASSERT_TRUE(pane.start(QUORVANE_DRIVER_HARNESS,
                         {.args = {"quic-test-roots", "--config", QUORVANE_SOURCE_DIR "/quorvane.toml", "--protocol",
                                   "quic", "--quic-url", peer.url(), "--api-key", key},
                          .env = {{"HARNESS_LOG", log_path}, {"HARNESS_ROOTS", certificates.path("ca.pem")}}}));
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(pane.wait_for_screen(">> Tesla wins fleet order")) << pane.screen();

  const std::string screen = pane.screen();
  for (const char* row : {"H NVDA", "H TSLA", "H AMD"}) EXPECT_NE(screen.find(row), std::string::npos) << screen;
  EXPECT_NE(screen.find("3 alerts (standard)"), std::string::npos) << screen;
  const std::string auth = R"({"action":"auth","api_key":"k\"y)" + std::to_string(::getpid()) + "\"}\n";
  EXPECT_TRUE(peer.wait_for_line("auth 1 " + testing::hex(auth)));

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_TRUE(peer.wait_for_line("closed 1 app 0 shutdown"));

  const std::string err = pane.err();
  EXPECT_NE(err.find("Connection: QUIC (" + peer.url() + ") (with auth)"), std::string::npos) << err;
  EXPECT_NE(err.find("\nQuorvane stopped\n"), std::string::npos) << err;
  const std::string log = testing::read_file(log_path);
  EXPECT_NE(log.find("QUIC alerts: connected to 127.0.0.1:" + std::to_string(peer.port())), std::string::npos) << log;
  EXPECT_NE(log.find("QUIC alerts: shutdown signal"), std::string::npos) << log;
  for (const std::string& secret : {key, std::string("k\"y"), std::string("k\\\"y")}) {
    EXPECT_EQ(screen.find(secret), std::string::npos) << secret;
    EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

// The program itself trusts only its built-in roots: the test CA's
// certificate is refused, the feed stays empty, and q still quits.
TEST(QuicTmux, TheProgramRefusesACertificateOutsideItsBuiltInRoots) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  const testing::TestCertificates certificates;
  const testing::QuicPeer peer(peer_options(certificates, testing::script_of({testing::actions({})})));

  testing::ProgramPane pane;
  const std::size_t log_before = testing::read_file(std::string(driver::kLogFilePath)).size();
  ASSERT_TRUE(pane.start(QUORVANE_BINARY, {.args = {"--config", QUORVANE_SOURCE_DIR "/quorvane.toml", "--protocol",
                                                    "quic", "--quic-url", peer.url()}}));
  ASSERT_TRUE(pane.wait_for_raw());
  const std::string refused = "QUIC alert error: TLS handshake failed: certificate verify failed: ";
  std::string log;
  (void)testing::eventually([&] {
    log = testing::read_file(std::string(driver::kLogFilePath)).substr(log_before);
    return log.find(refused) != std::string::npos;
  });
  EXPECT_NE(log.find("Using QUIC consumer (" + peer.url() + ")"), std::string::npos) << log;
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  EXPECT_EQ(log.find("QUIC alerts: authenticated"), std::string::npos) << log;
  const auto records = peer.records();
  EXPECT_TRUE(
      std::none_of(records.begin(), records.end(), [](const std::string& l) { return l.rfind("auth ", 0) == 0; }));

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(pane.terminal_differences(), "");
}

}  // namespace
}  // namespace quorvane
