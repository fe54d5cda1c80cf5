// The whole driver in this process: start-up, loop and shutdown with a
// scripted terminal, collected outputs and test consumers.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agents/common/src/panic.hpp"
#include "src/driver/entry.hpp"
#include "tests/support/driver_test_support.hpp"
#include "tests/support/eventually.hpp"

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

const std::string kConfig = QUORVANE_FIXTURES "/config/minimal.toml";

using ConsumerBody = std::function<asio::awaitable<AppResult<void>>(consumer::EventSender, async::ShutdownReceiver)>;

class FunctionConsumer final : public consumer::Consumer {
 public:
  explicit FunctionConsumer(ConsumerBody body) : body_(std::move(body)) {}
  asio::awaitable<AppResult<void>> run(consumer::EventSender event_tx, async::ShutdownReceiver shutdown_rx) override {
    AppResult<void> result = co_await body_(std::move(event_tx), std::move(shutdown_rx));
    co_return result;
  }

 private:
  ConsumerBody body_;
};

asio::awaitable<void> until_set(async::ShutdownReceiver& shutdown_rx) {
  while (!shutdown_rx.is_set()) {
    const bool open = co_await shutdown_rx.changed();
    if (!open) co_return;
  }
}

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

struct DriverResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::vector<std::string> display_calls;
  bool raw_after = true;
};

// The display calls, for the test thread to watch.
struct SharedCalls {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<int> alerts{0};
};

class SharedDisplay final : public display::DriverDisplay {
 public:
  explicit SharedDisplay(std::shared_ptr<SharedCalls> shared) : shared_(std::move(shared)) {}
  void print_legend() override { note("legend"); }
  void render() override {
    std::lock_guard lock(shared_->mutex);
    if (shared_->calls.empty() || shared_->calls.back() != "render") shared_->calls.push_back("render");
  }
  void add_alert(row::AlertRow row) override {
    note("alert " + row.symbol);
    ++shared_->alerts;
  }
  void apply_news(std::string_view, std::string_view, std::optional<std::string>, const std::vector<std::string>&,
                  std::optional<float>) override {}
  void clear_area() override { note("clear"); }

 private:
  void note(std::string call) {
    std::lock_guard lock(shared_->mutex);
    shared_->calls.push_back(std::move(call));
  }
  std::shared_ptr<SharedCalls> shared_;
};

struct DriverOptions {
  std::vector<std::string> options = {};
  // The test consumer; none: the program's own choice.
  std::optional<ConsumerBody> consumer = std::nullopt;
  // Typed once the display has shown this many alerts.
  std::optional<terminal::KeyEvent> key = std::nullopt;
  int key_after_alerts = 0;
  bool raw_fails = false;
};

DriverResult run_driver(const DriverOptions& options) {
  auto out = std::make_shared<terminal::StringOutput>();
  auto err = std::make_shared<terminal::StringOutput>();
  auto terminal = std::make_shared<testing::ScriptedTerminal>(options.raw_fails);
  auto shared = std::make_shared<SharedCalls>();

  driver::DriverParts parts;
  parts.out = out;
  parts.err = err;
  parts.terminal = terminal;
  parts.env = [](std::string_view) { return std::optional<std::string>(); };
  parts.set_up_logging = [] {};
  parts.make_display = [shared](const display::DisplaySettings&, terminal::Output&,
                                terminal::Output&) -> std::unique_ptr<display::DriverDisplay> {
    return std::make_unique<SharedDisplay>(shared);
  };
  if (options.consumer) {
    parts.choose_consumer = [body = *options.consumer](const config::Config&, const cli::EffectiveConnection&) {
      return [](ConsumerBody b) -> asio::awaitable<AppResult<consumer::ConsumerPtr>> {
        co_return consumer::ConsumerPtr(std::make_unique<FunctionConsumer>(std::move(b)));
      }(body);
    };
  } else {
    parts.choose_consumer = driver::choose_consumer;
  }
  parts.process_handlers = false;

  std::atomic<bool> done{false};
  std::thread typist([&] {
    if (!options.key) return;
    (void)testing::eventually([&] {
      if (done) return true;
      testing::ScriptedKeys* keys = terminal->keys();
      if (keys == nullptr || shared->alerts.load() < options.key_after_alerts) return false;
      keys->type(*options.key);
      return true;
    });
  });

  std::vector<std::string> argv = {"quorvane", "-c", kConfig};
  argv.insert(argv.end(), options.options.begin(), options.options.end());
  DriverResult run;
  run.exit_code = driver::run(std::move(argv), std::move(parts));
  done = true;
  typist.join();
  run.out = out->text();
  run.err = err->text();
  run.display_calls = shared->calls;
  run.raw_after = terminal->raw();
  return run;
}

const std::string kBanner = "Starting Quorvane\nConfig: " + kConfig + "\nConnection: RabbitMQ ()\n\n";
const std::string kStop = "\nQuorvane stopped\n";

row::AlertRow row_of(std::string symbol) {
  row::AlertRow row;
  row.symbol = std::move(symbol);
  return row;
}

// Sends one alert, then waits for the signal; ends with `after`.
ConsumerBody until_shutdown_then(std::function<AppResult<void>()> after = [] { return AppResult<void>{}; }) {
  return [after](consumer::EventSender tx, async::ShutdownReceiver rx) -> asio::awaitable<AppResult<void>> {
    (void)co_await tx.send(consumer::ConsumerEvent::FeedAlert{row_of("AAPL")});
    co_await until_set(rx);
    co_return after();
  };
}

const terminal::KeyEvent kQ{terminal::KeyCode::Char, U'q', {}};

TEST(DriverRun, ShowsBannerLegendAndTableThenStopsOnAQuitKey) {
  const DriverResult result = run_driver({.consumer = until_shutdown_then(), .key = kQ, .key_after_alerts = 1});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, kBanner + kStop);
  ASSERT_GE(result.display_calls.size(), 3u);
  EXPECT_EQ(result.display_calls.front(), "legend");
  EXPECT_NE(std::find(result.display_calls.begin(), result.display_calls.end(), "alert AAPL"),
            result.display_calls.end());
  EXPECT_EQ(result.display_calls.back(), "clear");
  EXPECT_FALSE(result.raw_after);
}

TEST(DriverRun, AConsumerThatEndsByItselfEndsTheProgramWithSuccess) {
  const DriverResult result = run_driver(
      {.consumer = [](consumer::EventSender tx, async::ShutdownReceiver) -> asio::awaitable<AppResult<void>> {
        for (const char* symbol : {"A", "B", "C"})
          (void)co_await tx.send(consumer::ConsumerEvent::FeedAlert{row_of(symbol)});
        co_return AppResult<void>{};
      }});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, kBanner + kStop);
  std::vector<std::string> alerts;
  for (const auto& call : result.display_calls)
    if (call.rfind("alert ", 0) == 0) alerts.push_back(call);
  EXPECT_EQ(alerts, (std::vector<std::string>{"alert A", "alert B", "alert C"}));
}

TEST(DriverRun, AConsumerErrorBeforeShutdownIsAFailureReportedAfterTheStopMessage) {
  const DriverResult result =
      run_driver({.consumer = [](consumer::EventSender, async::ShutdownReceiver) -> asio::awaitable<AppResult<void>> {
        co_await pause(20ms);
        co_return app_error("the service refused us");
      }});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, kBanner + kStop + "Error: Alert consumer failed\n\nCaused by:\n    the service refused us\n");
}

TEST(DriverRun, AConsumerErrorAfterTheSignalIsPartOfTheStop) {
  const DriverResult result =
      run_driver({.consumer = until_shutdown_then([] { return AppResult<void>(app_error("cut off")); }),
                  .key = kQ,
                  .key_after_alerts = 1});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, kBanner + kStop);
}

TEST(DriverRun, AConsumerThatThrowsFailsWithoutASecondReport) {
  // The panic report goes through the hook; keep it out of the test's output.
  panic::Hook previous = panic::take_hook();
  std::atomic<int> reports{0};
  panic::set_hook([&](const panic::PanicInfo&) { ++reports; });
  const DriverResult result =
      run_driver({.consumer = [](consumer::EventSender, async::ShutdownReceiver) -> asio::awaitable<AppResult<void>> {
        co_await pause(20ms);
        throw std::runtime_error("consumer bug");
      }});
  panic::set_hook(std::move(previous));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(result.err, kBanner + kStop);
}

TEST(DriverRun, RawModeThatCannotBeEnabledEndsStartUp) {
  const DriverResult result = run_driver({.consumer = until_shutdown_then(), .raw_fails = true});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, kBanner +
                            "Error: Failed to enable raw mode\n\nCaused by:\n    No such device or address (os error "
                            "6)\n");
}

struct ChoiceCase {
  std::vector<std::string> options;
  std::string connection;
  std::string report;
};

TEST(DriverRun, ABrokerThatCannotBeReachedEndsStartUpWithTheCauseChain) {
  const ChoiceCase cases[] = {
      {{},
       "RabbitMQ ()",
       "Error: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n    1: RabbitMQ "
       "error: Failed to connect: invalid broker URL: not a URL\n"},
      {{"--rabbitmq-url", "amqp://trader:secret@127.0.0.1:1/%2f"},
       "RabbitMQ (amqp://trader:***@127.0.0.1:1/%2f)",
       "Error: Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n    1: RabbitMQ "
       "error: Failed to connect: cannot connect to 127.0.0.1:1: Connection refused (os error 111)\n"},
  };
  for (const auto& c : cases) {
    const DriverResult result = run_driver({.options = c.options});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "Starting Quorvane\nConfig: " + kConfig + "\nConnection: " + c.connection + "\n\n" + c.report);
    EXPECT_EQ(result.display_calls, std::vector<std::string>{"legend"});
  }
}

// The QUIC client runs as the consumer task: here against a closed port,
// failing and waiting to try again, until q stops it.
TEST(DriverRun, TheQuicProtocolRunsTheQuicConsumerUntilAQuitKey) {
  const DriverResult result =
      run_driver({.options = {"--protocol", "quic", "--quic-url", "quic://127.0.0.1:1"}, .key = kQ});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "Starting Quorvane\nConfig: " + kConfig + "\nConnection: QUIC (quic://127.0.0.1:1)\n\n" + kStop);
}

TEST(DriverRun, HelpEndsBeforeAnythingElse) {
  const DriverResult result = run_driver({.options = {"--version"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "quorvane 0.9.345 (54737579-dirty)\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quorvane::driver
