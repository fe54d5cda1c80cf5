// The broker path end to end: quorvane in tmux panes, consuming evaluated
// alerts from the private RabbitMQ node, shows them as table rows; a second
// terminal beside the first takes the next queue name; the password of the
// URL is shown and logged only as ***; q quits with the terminal as it was.
// An unreachable broker ends start-up before the terminal is touched; a
// stop while start-up waits for a silent broker, and a stop while the
// broker hangs, end the program within a second.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "src/driver/log_file.hpp"
#include "tests/support/broker_test_support.hpp"
#include "tests/support/evaluated_body.hpp"
#include "tests/support/silent_listener.hpp"
#include "tests/support/tmux_pane.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

// Every program run against it selects from the same queue names, so the
// cases that use it run one after the other in one test.
constexpr std::string_view kVhost = "quorvane-end-to-end";
constexpr std::string_view kExchange = "palvorine.alerts.evaluated";
const std::string kQueue = std::string(kExchange) + ".quorvane-terminal";
const std::string kSecondQueue = kQueue + "-1";

// Queues an earlier run left behind (they outlive it by two minutes) would
// be taken over, and its leftover alerts shown: the vhost starts empty.
void delete_every_queue(const testing::RabbitNode& node) {
  const testing::ProcessResult listed =
      node.ctl({"list_queues", "-p", std::string(kVhost), "name", "--formatter", "json"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::regex name(R"re("name":"([^"]*)")re");
  for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), name), end; it != end; ++it) {
    const testing::ProcessResult deleted = node.ctl({"delete_queue", "-p", std::string(kVhost), (*it)[1].str()});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  }
}

// Each queue of the vhost with its consumer count, "name=count", in the
// listing's order.
std::vector<std::string> consumer_counts(const testing::RabbitNode& node) {
  const testing::ProcessResult listed =
      node.ctl({"list_queues", "-p", std::string(kVhost), "name", "consumers", "--formatter", "json"});
  std::vector<std::string> out;
  const std::regex entry(R"re(\{"name":"([^"]*)","consumers":(\d+)\})re");
  for (std::sregex_iterator it(listed.out.begin(), listed.out.end(), entry), end; it != end; ++it)
    out.push_back((*it)[1].str() + "=" + (*it)[2].str());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string alert_body(std::string_view symbol) {
  return testing::Body().set("symbol", "\"" + std::string(symbol) + "\"").text();
}

std::vector<std::string> program_args(const std::string& url) {
  return {"--config", QUORVANE_SOURCE_DIR "/quorvane.toml", "--rabbitmq-url", url};
}

TEST(BrokerTmux, AlertsFromTheBrokerFillTheTablesOfTwoTerminalsAndQQuits) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  QUORVANE_NEED_RABBITMQ(node);
  delete_every_queue(*node);
  if (HasFatalFailure()) return;

  const std::string url = node->url(kVhost);
  const std::string shown = "amqp://guest:***@127.0.0.1:" + std::to_string(node->port()) + "/" + std::string(kVhost);
  const std::size_t log_before = testing::read_file(std::string(driver::kLogFilePath)).size();

  testing::ProgramPane first;
  ASSERT_TRUE(first.start(QUORVANE_BINARY, {.args = program_args(url)}));
  ASSERT_TRUE(first.wait_for_raw());
  const std::vector<std::string> one_consumer = sorted({kQueue + "=1", kQueue + ".dlq=0"});
  std::vector<std::string> counts;
  EXPECT_TRUE(testing::eventually([&] { return (counts = consumer_counts(*node)) == one_consumer; },
                                  3 * testing::kEventDeadline))
      << joined(counts);

  // Published only now: the exchange drops what no queue is bound for.
  node->publish(kVhost, kExchange, "", {alert_body("QVBA")});
  EXPECT_TRUE(first.wait_for_screen("H QVBA")) << first.screen();
  EXPECT_NE(first.screen().find("1 alerts (standard)"), std::string::npos) << first.screen();

  // The queue and its DLQ as the consumer's set-up declares them.
  const std::string listing = testing::list_queues(*node, kVhost);
  EXPECT_EQ(testing::arguments_of(listing, kQueue),
            (std::vector<std::string>{R"(["x-dead-letter-exchange","longstr",""])",
                                      R"(["x-dead-letter-routing-key","longstr",")" + kQueue + R"(.dlq"])",
                                      R"(["x-expires","long",120000])", R"(["x-message-ttl","long",5000])"}));
  EXPECT_EQ(testing::arguments_of(listing, kQueue + ".dlq"),
            (std::vector<std::string>{R"(["x-expires","long",120000])", R"(["x-message-ttl","long",60000])"}));

  // A second terminal finds the first queue consumed and takes the next
  // name; the fanout exchange then feeds both.
  testing::ProgramPane second;
  ASSERT_TRUE(second.start(QUORVANE_BINARY, {.args = program_args(url)}));
  ASSERT_TRUE(second.wait_for_raw());
  const std::vector<std::string> two_consumers =
      sorted({kQueue + "=1", kQueue + ".dlq=0", kSecondQueue + "=1", kSecondQueue + ".dlq=0"});
  EXPECT_TRUE(testing::eventually([&] { return (counts = consumer_counts(*node)) == two_consumers; },
                                  3 * testing::kEventDeadline))
      << joined(counts);
  node->publish(kVhost, kExchange, "", {alert_body("QVBB")});
  EXPECT_TRUE(first.wait_for_screen("H QVBB")) << first.screen();
  EXPECT_TRUE(second.wait_for_screen("H QVBB")) << second.screen();
  const std::string second_screen = second.screen();
  EXPECT_EQ(second_screen.find("H QVBA"), std::string::npos) << second_screen;
  EXPECT_NE(second_screen.find("1 alerts (standard)"), std::string::npos) << second_screen;
  const std::string first_screen = first.screen();
  EXPECT_NE(first_screen.find("2 alerts (standard)"), std::string::npos) << first_screen;

  for (testing::ProgramPane* pane : {&second, &first}) {
    const auto exit = pane->exit_after_keys("q");
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_LT(exit->after, testing::kPromptStop);
    EXPECT_EQ(pane->terminal_differences(), "");
    const std::string err = pane->err();
    EXPECT_NE(err.find("Connection: RabbitMQ (" + shown + ")\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nQuorvane stopped\n"), std::string::npos) << err;
  }

  const std::string log = testing::read_file(std::string(driver::kLogFilePath)).substr(log_before);
  EXPECT_EQ(testing::count(log, "Connecting to RabbitMQ: " + shown + "\n"), 2u) << log;
  EXPECT_NE(
      log.find("Created new queue '" + kSecondQueue + "' for consumer 'quorvane-terminal-1' (message TTL: 5000ms)"),
      std::string::npos)
      << log;
  for (const std::string& secret : {url, std::string("guest:guest"), std::string(":guest@")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(first_screen.find(secret), std::string::npos);
    EXPECT_EQ(second_screen.find(secret), std::string::npos);
    EXPECT_EQ(first.err().find(secret), std::string::npos);
    EXPECT_EQ(second.err().find(secret), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
  }
}

// The consumer is made before raw mode: the failure's cause chain is the
// last thing written, and the terminal was never changed.
TEST(BrokerTmux, AnUnreachableBrokerEndsStartUpWithTheTerminalUntouched) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  testing::ProgramPane pane;
  ASSERT_TRUE(pane.start(QUORVANE_BINARY, {.args = program_args("amqp://127.0.0.1:1/")}));
  const auto exit = pane.wait_for_exit(testing::Clock::now(), 3 * testing::kEventDeadline);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 1);
  EXPECT_EQ(pane.terminal_differences(), "");
  const std::string err = pane.err();
  EXPECT_NE(err.find("Connection: RabbitMQ (amqp://127.0.0.1:1/)\n"), std::string::npos) << err;
  const std::string chain =
      "\nError: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n    1: "
      "RabbitMQ error: Failed to connect: ";
  const std::size_t at = err.find(chain);
  ASSERT_NE(at, std::string::npos) << err;
  // One line of cause after the chain, and nothing after it.
  EXPECT_EQ(err.find('\n', at + chain.size()), err.size() - 1) << err;
}

struct SilentStop {
  const char* name;
  const char* scheme;
  int signal;
};
void PrintTo(const SilentStop& c, std::ostream* out) { *out << c.name; }

class SilentBroker : public ::testing::TestWithParam<SilentStop> {};

// A broker that takes the connection and never answers holds the login (or
// the TLS handshake) until the connect timeout, 10 s. A stop signal while
// start-up waits for it ends the program at once, as a quit key would,
// with the terminal as it was.
TEST_P(SilentBroker, AStopSignalDuringStartUpEndsTheProgramWithinASecond) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  const testing::SilentListener broker;
  testing::ProgramPane pane;
  ASSERT_TRUE(pane.start(
      QUORVANE_BINARY,
      {.args = program_args(std::string(GetParam().scheme) + "://127.0.0.1:" + std::to_string(broker.port()) + "/")}));
  // The program's stop handlers are in place before it connects.
  ASSERT_TRUE(broker.wait_for_connection(3 * testing::kEventDeadline));
  const auto sent = testing::Clock::now();
  pane.signal(GetParam().signal);
  const auto exit = pane.wait_for_exit(sent);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  const std::string err = pane.err();
  EXPECT_NE(err.find("\nQuorvane stopped\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("Error"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(BrokerTmux, SilentBroker,
                         ::testing::Values(SilentStop{"sigterm_during_the_login", "amqp", SIGTERM},
                                           SilentStop{"sigint_during_the_tls_handshake", "amqps", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// True when some queue of the vhost has a consumer.
bool consumed(const testing::RabbitNode& node) {
  for (const std::string& entry : consumer_counts(node))
    if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, "=1") == 0) return true;
  return false;
}

// A broker that hangs (its process stopped) keeps the connection open and
// answers nothing, the close at the end included: q and SIGTERM still end
// the program within a second. On a node of the test's own, which the
// other tests do not use.
TEST(BrokerTmux, WithTheBrokerFrozenAStopEndsTheProgramWithinASecond) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  QUORVANE_NEED_RABBITMQ(shared);
  const testing::OwnRabbitNode own;
  const testing::RabbitNode& node = own.node();
  for (const testing::StopCase& stop : {testing::StopCase{"q", testing::StopRequest::QuitKey},
                                        testing::StopCase{"SIGTERM", testing::StopRequest::Sigterm}}) {
    SCOPED_TRACE(stop.name);
    // The broker has let go of the earlier run's consumer.
    ASSERT_TRUE(testing::eventually([&] { return !consumed(node); }, 3 * testing::kEventDeadline))
        << joined(consumer_counts(node));
    testing::ProgramPane pane;
    ASSERT_TRUE(pane.start(QUORVANE_BINARY, {.args = program_args(node.url(kVhost))}));
    ASSERT_TRUE(pane.wait_for_raw());
    ASSERT_TRUE(testing::eventually([&] { return consumed(node); }, 3 * testing::kEventDeadline))
        << joined(consumer_counts(node));

    own.freeze();
    struct Thaw {
      const testing::OwnRabbitNode& node;
      ~Thaw() { node.thaw(); }
    } thaw{own};
    const auto exit = pane.wait_for_exit(pane.request_stop(stop.request));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_LT(exit->after, testing::kPromptStop);
    EXPECT_EQ(pane.terminal_differences(), "");
    EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos) << pane.err();
  }
}

}  // namespace
}  // namespace quorvane
