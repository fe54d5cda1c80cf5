// Start-up of the real program as a process: what ends it before raw mode.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process.hpp"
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
  const auto stopped =
      run_process("/usr/bin/timeout", {"--preserve-status", "-s", "TERM", "4", QUORVANE_BINARY, "-c", kConfig,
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

}  // namespace
}  // namespace quorvane::driver
