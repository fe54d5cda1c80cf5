// The program end to end in a tmux pane, with a test consumer in place of
// the real ones (tests/support/programs/driver_harness.cpp): quit keys, signals,
// crashes and stuck consumers, each time with the terminal's mode compared
// before and after (`stty -g`) and its line wrapping back on; resizes and a
// terminal narrower or lower than the table.

#include <gtest/gtest.h>

#include "tests/support/async_test_support.hpp"
#include "tests/support/tmux_pane.hpp"

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::count;
using testing::PaneOptions;
using testing::read_file;

const std::string kConfig = QUORVANE_FIXTURES "/config/minimal.toml";

// The harness, with a chosen test consumer, in a pane of its own.
class DriverPane : public testing::ProgramPane {
 public:
  explicit DriverPane(const std::string& consumer, PaneOptions options = {}) {
    options.env.emplace_back("HARNESS_LOG", (dir() / "log").string());
    options.args.insert(options.args.begin(), {consumer, "-c", kConfig});
    start(QUORVANE_DRIVER_HARNESS, options);
  }

  std::string log() const { return read_file(dir() / "log"); }
};

#define SKIP_WITHOUT_TMUX() QUORVANE_SKIP_WITHOUT_TMUX()

// Under a sanitizer, faults and fatal signals are still the program's to
// handle: the sanitizers' own options with their signal handlers off.
std::vector<std::pair<std::string, std::string>> signals_left_to_the_program() {
  std::vector<std::pair<std::string, std::string>> env;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    env.emplace_back(name, std::string(options ? options : "") +
                               ":handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0"
                               ":handle_sigtrap=0");
  }
  return env;
}

struct QuitKey {
  const char* name;
  const char* keys;  // as tmux send-keys takes them
};
void PrintTo(const QuitKey& c, std::ostream* out) { *out << c.name; }

class QuitKeys : public ::testing::TestWithParam<QuitKey> {};

TEST_P(QuitKeys, StopWithinASecondAndRestoreTheTerminal) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("idle", {.stderr_to_file = false});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const std::string shown = pane.screen();
  EXPECT_NE(shown.find("Starting Quorvane"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Alert Types:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ALERTS"), std::string::npos) << shown;

  const auto exit = pane.exit_after_keys(GetParam().keys);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.screen().find("Quorvane stopped"), std::string::npos);
  // Ctrl+C came as a key, not as an interrupt.
  EXPECT_EQ(pane.log().find("Shutdown signal received"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tmux, QuitKeys,
                         ::testing::Values(QuitKey{"q", "q"}, QuitKey{"shift_q", "Q"}, QuitKey{"esc", "Escape"},
                                           QuitKey{"ctrl_c", "C-c"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct QuickStop {
  const char* name;
  const char* consumer;
};
void PrintTo(const QuickStop& c, std::ostream* out) { *out << c.name; }

class QuickStops : public ::testing::TestWithParam<QuickStop> {};

// A burst in progress, a consumer waiting on a full channel, a consumer
// waiting to connect: q still ends the program within a second.
TEST_P(QuickStops, QuitsWithinASecond) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane(GetParam().consumer);
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tmux, QuickStops,
                         ::testing::Values(QuickStop{"burst", "burst"}, QuickStop{"full_channel", "flood"},
                                           QuickStop{"slow_connect", "slow-connect"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SelfEnd {
  const char* name;
  const char* consumer;
  int status;
  // Texts of standard error, each exactly once and in this order.
  std::vector<std::string> in_order;
  std::vector<std::string> absent;
  std::string log_line = {};  // in the log file, when not empty
};
void PrintTo(const SelfEnd& c, std::ostream* out) { *out << c.name; }

class EndsWithoutAKey : public ::testing::TestWithParam<SelfEnd> {};

// The consumer ends, fails or crashes, or the main thread does: the exit
// status says how, standard error says it once, and the terminal is as it
// was.
TEST_P(EndsWithoutAKey, WithTheTerminalAsItWas) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane(GetParam().consumer, {.env = signals_left_to_the_program()});
  ASSERT_TRUE(pane.started());
  const auto exit = pane.wait_for_exit(Clock::now());
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, GetParam().status);
  EXPECT_EQ(pane.terminal_differences(), "");
  const std::string err = pane.err();
  std::size_t at = 0;
  for (const auto& text : GetParam().in_order) {
    EXPECT_EQ(count(err, text), 1u) << text << " in:\n" << err;
    const std::size_t found = err.find(text, at);
    ASSERT_NE(found, std::string::npos) << text << " in order in:\n" << err;
    at = found + text.size();
  }
  for (const auto& text : GetParam().absent) EXPECT_EQ(err.find(text), std::string::npos) << text << " in:\n" << err;
  if (!GetParam().log_line.empty()) {
    EXPECT_NE(pane.log().find(GetParam().log_line), std::string::npos) << pane.log();
  }
}

const std::string kStopped = "\nQuorvane stopped\n";

INSTANTIATE_TEST_SUITE_P(
    Tmux, EndsWithoutAKey,
    ::testing::Values(SelfEnd{"consumer_ends", "three", 0, {kStopped}, {"Error:"}},
                      SelfEnd{"consumer_throws",
                              "throw",
                              1,
                              {"thread 'consumer' panicked:\ntest consumer failure\n", kStopped},
                              {"Error:"},
                              "ERROR Alert consumer panicked: test consumer failure\n"},
                      SelfEnd{"consumer_fails",
                              "fail",
                              1,
                              {kStopped, "Error: Alert consumer failed\n\nCaused by:\n    test consumer gave up\n"},
                              {},
                              "ERROR Alert consumer failed: test consumer gave up\n"},
                      SelfEnd{"segfault_on_a_worker", "segfault", 128 + SIGSEGV, {}, {"Quorvane stopped"}},
                      SelfEnd{"terminate_on_a_worker", "terminate", 128 + SIGABRT, {}, {"Quorvane stopped"}},
                      SelfEnd{"illegal_instruction_on_a_worker", "trap", 128 + SIGILL, {}, {"Quorvane stopped"}},
                      SelfEnd{"throw_on_the_main_thread",
                              "main-throw",
                              101,
                              {"thread 'main' panicked:\ntest display failure\n"},
                              {"Quorvane stopped"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tmux, SigtermStopsLikeAQuitKey) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("idle");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const auto sent = Clock::now();
  pane.signal(SIGTERM);
  const auto exit = pane.wait_for_exit(sent);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos);
  EXPECT_EQ(count(pane.log(), "INFO Shutdown signal received"), 1u) << pane.log();
}

std::vector<std::string> non_blank_lines(const std::string& screen) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
  return lines;
}

// Waits for the next redraw: the status line's clock moves every second.
bool wait_for_a_redraw(const testing::ProgramPane& pane) {
  const std::string before = pane.screen();
  return testing::eventually([&] { return pane.screen() != before; });
}

// The table of the minimal configuration: three alerts in standard mode,
// redrawn every 500 ms.
constexpr int kTableLines = 10;
constexpr auto kRefreshPeriod = 500ms;

// The table of three standard rows and nothing else: its top border, header,
// six row lines with the newest alert first, and its footer.
bool shows_only_the_table(const std::string& screen) {
  const std::vector<std::string> lines = non_blank_lines(screen);
  return lines.size() == 9 && lines.front().rfind("┌─ ALERTS", 0) == 0 &&
         lines[1].find("(ALRT)") != std::string::npos && lines[2].find("T4999") != std::string::npos &&
         lines.back().rfind("└", 0) == 0 && count(screen, "ALERTS") == 1;
}

// A user drags the window through other sizes, narrower and lower than the
// table among them, and back: the table is redrawn whole, and nothing that
// earlier sizes left stays on the screen.
TEST(Tmux, AfterResizesTheScreenHoldsOnlyTheCurrentTable) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("burst", {.width = 140, .height = 50});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(pane.wait_for_screen("T4999")) << pane.screen();
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{100, 30}, {80, 24}, {120, 40}, {60, 8}}) {
    pane.resize(width, height);
    if (height > kTableLines) {
      EXPECT_TRUE(wait_for_a_redraw(pane)) << width << "x" << height;
    } else {
      // The footer, whose clock tells a redraw, is below the edge, and the
      // drawing looks as what the terminal itself kept of the lines at the
      // resize: a drawing is due within two refresh periods.
      std::this_thread::sleep_for(2 * kRefreshPeriod);
    }
  }
  pane.resize(140, 50);
  EXPECT_TRUE(testing::eventually([&] { return shows_only_the_table(pane.screen()); })) << pane.screen();

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(pane.terminal_differences(), "");
}

const auto kStopCases = ::testing::Values(testing::StopCase{"after_q", testing::StopRequest::QuitKey},
                                          testing::StopCase{"after_sigterm", testing::StopRequest::Sigterm});

class NarrowTerminal : public ::testing::TestWithParam<testing::StopCase> {};

// 80 columns, the most common default, is narrower than the table: while
// the table is shown the terminal cuts its lines at the edge instead of
// wrapping them, so the redraw stays in place and nothing scrolls; the stop
// turns wrapping on again.
TEST_P(NarrowTerminal, CutsTheTableAtItsEdgeWithoutScrolling) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("burst", {.width = 80, .height = 24});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(pane.wait_for_screen("T4999")) << pane.screen();
  EXPECT_EQ(pane.pane_format("#{wrap_flag}"), "0");
  const std::string scrolled = pane.pane_format("#{history_size}");
  ASSERT_TRUE(wait_for_a_redraw(pane));
  ASSERT_TRUE(wait_for_a_redraw(pane));
  EXPECT_EQ(pane.pane_format("#{history_size}"), scrolled);
  const std::string screen = pane.screen();
  EXPECT_TRUE(shows_only_the_table(screen)) << screen;
  EXPECT_NE(screen.find("│ (09:30:05)  H T4999   $187.25"), std::string::npos) << screen;

  const auto exit = pane.wait_for_exit(pane.request_stop(GetParam().request));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(pane.terminal_differences(), "");
}

INSTANTIATE_TEST_SUITE_P(Tmux, NarrowTerminal, kStopCases,
                         [](const auto& info) { return std::string(info.param.name); });

// Ten standard alerts make a table of 24 lines, twice what this terminal
// shows: the table is cut at the bottom edge as it is at the right one.
// The lines that fit are drawn from the top, so the newest alerts stay
// under the header, and no redraw scrolls a line of the table away; the
// terminal grown again shows the whole table.
TEST(Tmux, ALowTerminalCutsTheTableAtItsBottomEdgeWithoutScrolling) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("burst", {.args = {"--lines", "10", "--standard"}, .width = 140, .height = 12});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  // Behind it, a redraw for each of the 5000 alerts of the burst (the
  // clock that tells a redraw is in the footer, below the edge).
  ASSERT_TRUE(pane.wait_for_screen("T4999")) << pane.screen();
  // What scrolled off is the banner, the legend and the area it reserved.
  const std::string scrolled = pane.scrollback();
  for (const std::string part : {"ALERTS", "│", "└"}) {
    EXPECT_EQ(scrolled.find(part), std::string::npos) << part << " in the scrollback:\n" << scrolled;
  }
  const std::string screen = pane.screen();
  const std::vector<std::string> lines = non_blank_lines(screen);
  // The blank line, the top border, the header and four alerts of two
  // lines each; the cursor's line below them.
  ASSERT_EQ(lines.size(), 10u) << screen;
  EXPECT_EQ(lines[0].rfind("┌─ ALERTS", 0), 0u) << screen;
  EXPECT_NE(lines[1].find("(ALRT)"), std::string::npos) << screen;
  EXPECT_EQ(lines[2].rfind("│ (09:30:05)  H T4999   $187.25", 0), 0u) << screen;

  pane.resize(140, 30);
  EXPECT_TRUE(testing::eventually([&] {
    const std::vector<std::string> grown = non_blank_lines(pane.screen());
    return grown.size() == 23 && grown.front().rfind("┌─ ALERTS", 0) == 0 &&
           grown[2].find("T4999") != std::string::npos && grown.back().rfind("└", 0) == 0;
  })) << pane.screen();

  const auto exit = pane.exit_after_keys("q");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(pane.terminal_differences(), "");
}

struct EndingSignal {
  const char* name;
  int number;
};
void PrintTo(const EndingSignal& c, std::ostream* out) { *out << c.name; }

class EndingSignals : public ::testing::TestWithParam<EndingSignal> {};

// A signal the program does not take as a stop request, sent from outside
// while the table is shown: the process ends by that signal, with the
// terminal's mode put back first.
TEST_P(EndingSignals, EndTheProgramByTheSignalWithTheTerminalRestored) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("idle", {.env = signals_left_to_the_program()});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const auto sent = Clock::now();
  pane.signal(GetParam().number);
  const auto exit = pane.wait_for_exit(sent);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 128 + GetParam().number);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_EQ(pane.err().find("Quorvane stopped"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tmux, EndingSignals,
                         ::testing::Values(EndingSignal{"sigsegv", SIGSEGV}, EndingSignal{"sigabrt", SIGABRT},
                                           EndingSignal{"sigbus", SIGBUS}, EndingSignal{"sigfpe", SIGFPE},
                                           EndingSignal{"sigill", SIGILL}, EndingSignal{"sigtrap", SIGTRAP},
                                           EndingSignal{"sigsys", SIGSYS}, EndingSignal{"sigquit", SIGQUIT},
                                           EndingSignal{"sigxcpu", SIGXCPU}, EndingSignal{"sigxfsz", SIGXFSZ},
                                           EndingSignal{"sigusr1", SIGUSR1}, EndingSignal{"sigusr2", SIGUSR2},
                                           EndingSignal{"sigalrm", SIGALRM}, EndingSignal{"sigvtalrm", SIGVTALRM},
                                           EndingSignal{"sigprof", SIGPROF}, EndingSignal{"sigstkflt", SIGSTKFLT},
                                           EndingSignal{"sigio", SIGIO}, EndingSignal{"sigpwr", SIGPWR},
                                           EndingSignal{"sigrtmin", SIGRTMIN}, EndingSignal{"sigrtmax", SIGRTMAX}),
                         [](const auto& info) { return std::string(info.param.name); });

class StuckConsumer : public ::testing::TestWithParam<testing::StopCase> {};

// The consumer sits in a blocking call that never sees the signal: the
// program leaves it behind three seconds after the stop request.
TEST_P(StuckConsumer, IsAbandonedAfterThreeSeconds) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("stuck");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const auto exit = pane.wait_for_exit(pane.request_stop(GetParam().request));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_GE(exit->after, 2900ms);
  EXPECT_LT(exit->after, 4500ms);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tmux, StuckConsumer, kStopCases,
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tmux, ASecondSigtermDuringASlowShutdownEndsTheProgramWithTheTerminalRestored) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("stuck");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const auto sent = Clock::now();
  pane.signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  pane.signal(SIGTERM);
  const auto exit = pane.wait_for_exit(sent);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 128 + SIGTERM);
  EXPECT_LT(exit->after, 2s);
  EXPECT_EQ(pane.terminal_differences(), "");
}

TEST(Tmux, TheBannerShowsNoSecret) {
  SKIP_WITHOUT_TMUX();
  DriverPane websocket(
      "idle", {.args = {"--websocket-url", "wss://u:pw-s3cret@alerts.example/ws?feed=1", "--api-key", "k3y-s3cret"}});
  DriverPane broker("idle", {.args = {"--rabbitmq-url", "amqp://trader:pw-s3cret@broker:5672/%2f"}});
  ASSERT_TRUE(websocket.started());
  ASSERT_TRUE(broker.started());
  ASSERT_TRUE(websocket.wait_for_raw());
  ASSERT_TRUE(broker.wait_for_raw());
  websocket.send_keys("q");
  broker.send_keys("q");
  ASSERT_TRUE(websocket.wait_for_exit(Clock::now()));
  ASSERT_TRUE(broker.wait_for_exit(Clock::now()));
  for (const DriverPane* pane : {&websocket, &broker}) {
    EXPECT_EQ(pane->err().find("s3cret"), std::string::npos) << pane->err();
    EXPECT_EQ(pane->screen().find("s3cret"), std::string::npos);
  }
  EXPECT_NE(websocket.err().find("Connection: WebSocket (wss://u:***@alerts.example/ws (with auth))\n"),
            std::string::npos)
      << websocket.err();
  EXPECT_NE(broker.err().find("Connection: RabbitMQ (amqp://trader:***@broker:5672/%2f)\n"), std::string::npos)
      << broker.err();
}

// CPU time (user and system, all threads) in clock ticks.
long cpu_ticks(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

TEST(Tmux, AClosedPaneWithHangupIgnoredDoesNotMakeTheProgramSpin) {
  SKIP_WITHOUT_TMUX();
  DriverPane pane("idle", {.ignore_hangup = true});
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.wait_for_raw());
  const pid_t pid = pane.pid();
  pane.close_pane();
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(pid, 0), 0) << "the program should still run, SIGHUP being ignored";
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(1500ms);
  const long after = cpu_ticks(pid);
  ASSERT_GE(before, 0);
  // A spinning thread would use the whole 150 ticks.
  EXPECT_LT(after - before, 15) << "ticks used in 1.5 s";
}

}  // namespace
}  // namespace quorvane::driver
