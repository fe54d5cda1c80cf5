// The program with a test consumer in place of the real ones, for the
// end-to-end tests in a tmux pane:
//
//   driver_harness <consumer> [quorvane options...]
//
// Consumers: idle, burst (5000 alerts, then idle), three (3 alerts, then it
// ends), throw (throws on its worker), fail (returns an error), flood
// (sends until the channel is full and waits there), stuck (a blocking call
// that ignores the signal), slow-connect (a long wait that watches the
// signal), segfault (a bad write on its worker), trap (an illegal
// instruction on its worker), terminate (calls std::terminate on its
// worker), main-throw (idle, while the display throws on the main thread
// at its third redraw), quic-test-roots (the program's own QUIC consumer,
// trusting the PEM file HARNESS_ROOTS names instead of the built-in roots).
//
// HARNESS_LOG names the log file (instead of /tmp/quorvane.log).

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/driver/entry.hpp"
#include "src/driver/log_file.hpp"
#include "src/driver/parts.hpp"
#include "tests/support/display_rows.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"

namespace quorvane::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A cancelled pause ends early, without an exception.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

consumer::ConsumerEvent alert(int n) {
  return consumer::ConsumerEvent::FeedAlert{
      sample_row("T" + std::to_string(n), n % 3 == 0 ? QualityTier::A : QualityTier::B)};
}

// Waits until the shutdown signal is set (or every sender is gone). (g++
// 12 miscompiles a co_await inside a condition whose branch co_returns, so
// results go through a variable first.)
asio::awaitable<void> until_set(async::ShutdownReceiver& shutdown_rx) {
  while (!shutdown_rx.is_set()) {
    const bool open = co_await shutdown_rx.changed();
    if (!open) co_return;
  }
}

// An unmapped address the compiler cannot see through; not null, which the
// undefined-behaviour sanitizer would catch before the fault.
volatile std::uintptr_t g_unmapped = 16;

[[gnu::noinline]] void write_to(std::uintptr_t address) { *reinterpret_cast<volatile int*>(address) = 1; }

class TestConsumer final : public consumer::Consumer {
 public:
  explicit TestConsumer(std::string mode) : mode_(std::move(mode)) {}

  asio::awaitable<AppResult<void>> run(consumer::EventSender event_tx, async::ShutdownReceiver shutdown_rx) override {
    (void)co_await event_tx.send(consumer::ConsumerEvent::Connected{});
    if (mode_ == "burst") {
      for (int i = 0; i < 5000; ++i) (void)co_await event_tx.send(alert(i));
    } else if (mode_ == "three") {
      for (int i = 0; i < 3; ++i) (void)co_await event_tx.send(alert(i));
      co_return AppResult<void>{};
    } else if (mode_ == "throw") {
      (void)co_await event_tx.send(alert(1));
      co_await pause(500ms);
      throw std::runtime_error("test consumer failure");
    } else if (mode_ == "fail") {
      co_await pause(500ms);
      co_return app_error("test consumer gave up");
    } else if (mode_ == "flood") {
      for (int i = 0; !shutdown_rx.is_set(); ++i) (void)co_await event_tx.send(alert(i));
      co_return AppResult<void>{};
    } else if (mode_ == "stuck") {
      // Like a blocking name lookup: holds the worker thread, sees nothing.
      std::this_thread::sleep_for(60s);
    } else if (mode_ == "slow-connect") {
      // A connect that never answers: only the shutdown's cancellation ends it.
      co_await async::cancel_at_shutdown(shutdown_rx, pause(60s));
      if (shutdown_rx.is_set()) co_return AppResult<void>{};
    } else if (mode_ == "terminate") {
      co_await pause(500ms);
      std::terminate();
    } else if (mode_ == "segfault") {
      co_await pause(500ms);
      write_to(g_unmapped);
    } else if (mode_ == "trap") {
      co_await pause(500ms);
      __builtin_trap();
    }
    co_await until_set(shutdown_rx);
    co_return AppResult<void>{};
  }

 private:
  std::string mode_;
};

asio::awaitable<AppResult<consumer::ConsumerPtr>> choose(std::string mode) {
  co_return consumer::ConsumerPtr(std::make_unique<TestConsumer>(std::move(mode)));
}

// The real display, except that its third redraw throws.
class ThrowingDisplay final : public display::DriverDisplay {
 public:
  explicit ThrowingDisplay(std::unique_ptr<display::DriverDisplay> inner) : inner_(std::move(inner)) {}
  void print_legend() override { inner_->print_legend(); }
  void render() override {
    if (++renders_ == 3) throw std::runtime_error("test display failure");
    inner_->render();
  }
  void add_alert(row::AlertRow row) override { inner_->add_alert(std::move(row)); }
  void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                  const std::vector<std::string>& keywords, std::optional<float> sentiment) override {
    inner_->apply_news(symbol, headline, std::move(time_text), keywords, sentiment);
  }
  void clear_area() override { inner_->clear_area(); }

 private:
  std::unique_ptr<display::DriverDisplay> inner_;
  int renders_ = 0;
};

// The QUIC consumer as the program builds it from the options, with the
// test CA as its only root.
asio::awaitable<AppResult<consumer::ConsumerPtr>> choose_quic(cli::EffectiveConnection connection) {
  quic::QuicConsumerOptions options;
  const char* roots = std::getenv("HARNESS_ROOTS");
  std::ifstream file(roots ? roots : "");
  options.trusted_roots = std::string(std::istreambuf_iterator<char>(file), {});
  co_return consumer::ConsumerPtr(
      std::make_unique<quic::QuicConsumer>(connection.quic_url, connection.api_key, std::move(options)));
}

}  // namespace
}  // namespace quorvane::testing

int main(int argc, char** argv) {
  using namespace quorvane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: driver_harness <consumer> [options...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  std::vector<std::string> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);

  driver::DriverParts parts = driver::program_parts();
  if (const char* log = std::getenv("HARNESS_LOG")) {
    parts.set_up_logging = [path = std::string(log)] { (void)driver::setup_logging(driver::LogSetup{path, false}); };
  }
  parts.choose_consumer = [mode](const config::Config&, const cli::EffectiveConnection& connection) {
    if (mode == "quic-test-roots") return testing::choose_quic(connection);
    return testing::choose(mode);
  };
  if (mode == "main-throw") {
    parts.make_display = [](const display::DisplaySettings& settings, terminal::Output& out,
                            terminal::Output& err) -> std::unique_ptr<display::DriverDisplay> {
      return std::make_unique<testing::ThrowingDisplay>(driver::make_alert_display(settings, out, err));
    };
  }
  return driver::run(std::move(args), std::move(parts));
}
