// Start-up of the real program as a process: what ends it before raw mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "src/cli/settings.hpp"
#include "tests/support/broker_test_support.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/process.hpp"
#include "tests/support/refusing_amqp_broker.hpp"
#include "tests/support/silent_listener.hpp"

namespace quorvane::driver {
namespace {

using testing::run_process;

const std::string kConfig = QUORVANE_FIXTURES "/config/minimal.toml";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DriverProcess, AnUnreachableBrokerEndsStartUpWithTheCauseChain) {
  const auto broker = run_process(QUORVANE_BINARY, {"-c", kConfig, "--rabbitmq-url", "amqp://127.0.0.1:1/%2f"});
  EXPECT_EQ(broker.exit_code, 1);
  EXPECT_TRUE(ends_with(broker.err,
                        "\nError: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ "
                        "pool\n    1: RabbitMQ error: Failed to connect: cannot connect to 127.0.0.1:1: Connection "
                        "refused (os error 111)\n"))
      << broker.err;
}

// A stop signal while start-up waits for the broker ends the wait: the
// program stops as after a quit key, without waiting out the connect
// timeout and without an error report. The signal comes after 4 s: a
// sanitizer build takes a while to reach the connect (a signal before the
// handlers are in place ends the program by that signal), and the connect
// itself would give up only after 10 s.
TEST(DriverProcess, AStopSignalDuringTheBrokerConnectStopsTheProgram) {
  if (!std::filesystem::exists("/usr/bin/timeout")) GTEST_SKIP() << "timeout is not installed";
#ifdef QUORVANE_SANITIZED
  // A sanitizer's start-up takes seconds of its own, so a signal at a fixed
  // time may come before the handlers are in place.
  GTEST_SKIP() << "timed from the process start";
#endif
  const testing::SilentListener broker;
  // --foreground: one signal, to the program only. Otherwise timeout also
  // signals its whole process group, and a second stop signal during the
  // stop ends the program by that signal, as it should.
  const auto stopped = run_process(
      "/usr/bin/timeout", {"--foreground", "--preserve-status", "-s", "TERM", "4", QUORVANE_BINARY, "-c", kConfig,
                           "--rabbitmq-url", "amqp://127.0.0.1:" + std::to_string(broker.port()) + "/"});
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  EXPECT_TRUE(ends_with(stopped.err, "\nQuorvane stopped\n")) << stopped.err;
  EXPECT_EQ(stopped.err.find("Error"), std::string::npos) << stopped.err;
}

// The QUIC consumer is built and started; without a terminal start-up
// then fails at raw mode.
TEST(DriverProcess, TheQuicProtocolGetsAsFarAsRawMode) {
  if (!std::filesystem::exists("/usr/bin/setsid")) GTEST_SKIP() << "setsid is not installed";
  // At this exit the consumer task is left running, as start-up leaves
  // it, with what it holds: no leak report for that under AddressSanitizer.
  testing::ProcessOptions options;
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
  const auto quic =
      run_process("/usr/bin/setsid",
                  {QUORVANE_BINARY, "-c", kConfig, "--protocol", "quic", "--quic-url", "quic://127.0.0.1:1"}, options);
  EXPECT_EQ(quic.exit_code, 1);
  EXPECT_EQ(quic.err.rfind("Starting Quorvane\nConfig: " + kConfig + "\nConnection: QUIC (quic://127.0.0.1:1)\n\n", 0),
            0u)
      << quic.err;
  EXPECT_TRUE(ends_with(quic.err,
                        "\nError: Failed to enable raw mode\n\nCaused by:\n    No such device or address "
                        "(os error 6)\n"))
      << quic.err;
}

TEST(DriverProcess, WithoutATerminalRawModeFailsWithTheSystemsError) {
  if (!std::filesystem::exists("/usr/bin/setsid")) GTEST_SKIP() << "setsid is not installed";
  // setsid: a new session without a controlling terminal, so /dev/tty
  // cannot be opened.
  const auto result = run_process("/usr/bin/setsid", {QUORVANE_DRIVER_HARNESS, "idle", "-c", kConfig});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(ends_with(result.err,
                        "\nError: Failed to enable raw mode\n\nCaused by:\n    No such device or address "
                        "(os error 6)\n"))
      << result.err;
}

// Text from outside that reaches the terminal: an OSC 52 clipboard write,
// a screen clear, a C1 CSI and a right-to-left override. Each control and
// bidi character is shown as U+FFFD; the rest stays as written.
const std::string kHostile =
    "\x1b]52;c;aGk=\x07\x1b[2J\xC2\x9B"
    "31m\xE2\x80\xAE";
const std::string R = "\xEF\xBF\xBD";
const std::string kShown = R + "]52;c;aGk=" + R + R + "[2J" + R + "31m" + R;

// None of the hostile text's own controls got through (the legend's
// colours are the program's own and stay).
void expect_nothing_raw(const std::string& text, const std::string& what) {
  for (const char* raw : {"\x1b]", "\x1b[2J", "\x07", "\xC2\x9B", "\xE2\x80\xAE"})
    EXPECT_EQ(text.find(raw), std::string::npos) << what << ": " << text;
}

struct TerminalTextCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool on_standard_output;
  std::string shown;  // a piece of what the stream holds
  int exit_code;
};

// Every way an operator's text reaches the terminal before the table: the
// banner's URLs (each part of them), the configuration path in the banner
// and in the error report, the option parser's messages and the help's
// environment annotations.
TEST(DriverProcess, OutsideTextReachesTheTerminalShown) {
  if (!std::filesystem::exists("/usr/bin/setsid")) GTEST_SKIP() << "setsid is not installed";
  const testing::TempDir dir;
  const std::string hostile_config = dir.file("desk" + kHostile + ".toml");
  std::filesystem::copy_file(kConfig, hostile_config);
  const std::string shown_config = dir.file("desk" + kShown + ".toml");

  const TerminalTextCase cases[] = {
      {"websocket_path",
       {"--websocket-url", "ws://127.0.0.1:1/alerts" + kHostile},
       {},
       false,
       "\nConnection: WebSocket (ws://127.0.0.1:1/alerts" + kShown + ")\n\n",
       1},
      {"websocket_user_and_host",
       {},
       {{"WEBSOCKET_URL", "ws://tr" + kHostile + ":pw@127.0.0." + kHostile + "1/"}},
       false,
       "\nConnection: WebSocket (ws://tr" + kShown + ":***@127.0.0." + kShown + "1/)\n\n",
       1},
      {"quic_host_and_port",
       {"--protocol", "quic", "--quic-url", "quic://127.0.0.1" + kHostile + ":1" + kHostile},
       {},
       false,
       "\nConnection: QUIC (quic://127.0.0.1" + kShown + ":1" + kShown + ")\n\n",
       1},
      {"rabbitmq_user_and_path",
       {"--rabbitmq-url", "amqp://u" + kHostile + ":pw@127.0.0.1:1/desk" + kHostile},
       {},
       false,
       "\nConnection: RabbitMQ (amqp://u" + kShown + ":***@127.0.0.1:1/desk" + kShown + ")\n\n",
       1},
      {"rabbitmq_host_and_port",
       {},
       {{"RABBITMQ_URL", "amqp://127.0.0" + kHostile + ".1:1" + kHostile + "/"}},
       false,
       "\nConnection: RabbitMQ (amqp://127.0.0" + kShown + ".1:1" + kShown + "/)\n\n",
       1},
      {"config_path_in_the_banner",
       {"-c", hostile_config},
       {},
       false,
       "Starting Quorvane\nConfig: " + shown_config + "\n",
       1},
      {"config_path_in_the_report",
       {"-c", "/nonexistent/desk" + kHostile + ".toml"},
       {},
       false,
       "Error: Failed to load config from /nonexistent/desk" + kShown + ".toml\n",
       1},
      {"unexpected_argument",
       {"--desk" + kHostile},
       {},
       false,
       "error: unexpected argument '--desk" + kShown + "' found\n",
       2},
      {"invalid_value",
       {"--lines", "7" + kHostile},
       {},
       false,
       "error: invalid value '7" + kShown + "' for '--lines <LINES>': invalid digit found in string\n",
       2},
      {"help_config_variable",
       {"--help"},
       {{"PALVORINE_CONFIG", "/etc/desk" + kHostile + ".toml"}},
       true,
       "[env: PALVORINE_CONFIG=/etc/desk" + kShown + ".toml]",
       0},
      {"help_protocol_variable",
       {"--help"},
       {{"PROTOCOL", "ws" + kHostile}},
       true,
       "[env: PROTOCOL=ws" + kShown + "]",
       0},
      {"help_url_variable",
       {"--help"},
       {{"QUIC_URL", "quic://h" + kHostile + ":4433"}},
       true,
       "[env: QUIC_URL=quic://h" + kShown + ":4433]",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProcessOptions options;
    options.env = c.env;
    // A consumer left running at the failed raw mode keeps what it holds.
    options.env["ASAN_OPTIONS"] = "detect_leaks=0";
    std::vector<std::string> args = {QUORVANE_BINARY};
    // No terminal: the program stops at raw mode at the latest.
    if (std::find(c.args.begin(), c.args.end(), "-c") == c.args.end()) args.insert(args.end(), {"-c", kConfig});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = run_process("/usr/bin/setsid", args, options);
    EXPECT_EQ(result.exit_code, c.exit_code);
    const std::string& stream = c.on_standard_output ? result.out : result.err;
    EXPECT_NE(stream.find(c.shown), std::string::npos) << stream;
    expect_nothing_raw(result.out, "standard output");
    expect_nothing_raw(result.err, "standard error");
  }
}

// A broker (or whoever sits in the middle of plain amqp://) that refuses
// the login with a reply text of its choosing: the report shows it.
TEST(DriverProcess, ABrokersReplyTextReachesTheErrorReportShown) {
  const testing::RefusingAmqpBroker broker(530, "NOT_ALLOWED - " + kHostile + " denied");
  const std::string port = std::to_string(broker.port());
  const auto result = run_process(QUORVANE_BINARY, {"-c", kConfig, "--rabbitmq-url", "amqp://127.0.0.1:" + port + "/"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(broker.refused(), 1);
  EXPECT_TRUE(ends_with(result.err,
                        "\nError: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ "
                        "pool\n    1: RabbitMQ error: Failed to connect: cannot log in to 127.0.0.1:" +
                            port + ": connection closed by broker: 530 NOT_ALLOWED - " + kShown + " denied\n"))
      << result.err;
  expect_nothing_raw(result.err, "standard error");
}

// A real broker names the virtual host it does not know in its refusal;
// the name is the URL's, percent-decoded, so anything can be in it.
TEST(DriverProcess, ABrokerEchoingTheVirtualHostReachesTheErrorReportShown) {
  QUORVANE_NEED_RABBITMQ(node);
  const std::string url =
      "amqp://guest:guest@127.0.0.1:" + std::to_string(node->port()) + "/desk" + cli::percent_encode(kHostile);
  const auto result = run_process(QUORVANE_BINARY, {"-c", kConfig, "--rabbitmq-url", url});
  EXPECT_EQ(result.exit_code, 1);
  const std::size_t report = result.err.find("\nError: Failed to create alert consumer\n");
  ASSERT_NE(report, std::string::npos) << result.err;
  EXPECT_NE(result.err.find(": connection closed by broker: 530 NOT_ALLOWED - ", report), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(kShown, report), std::string::npos) << result.err;
  expect_nothing_raw(result.err, "standard error");
}

}  // namespace
}  // namespace quorvane::driver
