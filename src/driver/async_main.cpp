#include "src/driver/async_main.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include <variant>

#include "agents/common/src/log.hpp"
#include "src/cli/settings.hpp"
#include "src/driver/banner.hpp"
#include "src/driver/consumer_task.hpp"
#include "src/driver/main_loop.hpp"
#include "src/driver/shutdown.hpp"
#include "src/driver/stop_signals.hpp"
#include "src/driver/terminal_guards.hpp"
#include "src/terminal/shown_text.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/async/task.hpp"

namespace quorvane::driver {

namespace {

// What steps 1 to 7 leave for the rest; nothing in them waits.
struct Prepared {
  cli::Args args;
  config::Config config;
  cli::EffectiveConnection connection;
  std::unique_ptr<display::DriverDisplay> display;
};

// Help, version and invalid options end with a MainExit instead.
using Preparation = std::variant<Prepared, MainExit>;

AppResult<Preparation> prepare(const std::vector<std::string>& argv, DriverParts& parts) {
  terminal::Output& out = *parts.out;
  terminal::Output& err = *parts.err;

  // 1. Options.
  cli::ParseOutcome parsed = cli::parse_args(argv, parts.env);
  if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
    (void)terminal::write_text(out, exit->out);
    (void)terminal::write_text(err, exit->err);
    return Preparation(MainExit{exit->code, false});
  }
  Prepared prepared;
  prepared.args = std::get<cli::Args>(std::move(parsed));
  const cli::Args& args = prepared.args;

  // 2. to 4. Configuration, merge step 1 and its bounds, the log file.
  AppResult<config::Config> loaded = config::Config::load(args.config);
  if (!loaded) return with_context(std::move(loaded), fmt::format("Failed to load config from {}", args.config));
  prepared.config = std::move(loaded).value();
  cli::merge_options(args, prepared.config);
  QV_TRY(cli::check_bounds(prepared.config));
  parts.set_up_logging();

  // 5. and 6. Merge step 2, the banner.
  prepared.connection = cli::resolve_connection(args, prepared.config);
  (void)terminal::write_text(err, banner_text(args.config, prepared.config, prepared.connection));

  // 7. The display and its legend, while the terminal is still as it was.
  prepared.display = parts.make_display(cli::display_settings(prepared.config), out, err);
  prepared.display->print_legend();
  return Preparation(std::move(prepared));
}

}  // namespace

boost::asio::awaitable<AppResult<MainExit>> async_main(std::vector<std::string> argv, DriverParts& parts,
                                                       boost::asio::any_io_executor workers) {
  AppResult<Preparation> preparation = prepare(argv, parts);
  if (!preparation) co_return fail(std::move(preparation).error());
  if (auto* exit = std::get_if<MainExit>(&*preparation)) co_return *exit;
  Prepared& prepared = std::get<Prepared>(*preparation);
  const config::Config& config = prepared.config;
  display::DriverDisplay& display = *prepared.display;

  // 8. to 10. The channel, the signal and the Ctrl+C task.
  auto channel = consumer::make_alert_channel();
  consumer::EventSender event_tx = std::move(channel.first);
  consumer::EventReceiver event_rx = std::move(channel.second);
  auto signal = async::make_shutdown_signal();
  async::ShutdownSender shutdown_tx = std::move(signal.first);
  async::ShutdownReceiver shutdown_rx = std::move(signal.second);
  const async::ShutdownReceiver watch = shutdown_rx;
  if (parts.process_handlers)
    (void)async::spawn(workers, "ctrl-c", ctrl_c_task(shutdown_tx, listen_for_stop_signals()));

  // 11. The consumer, as its own task. The broker's consumer connects here;
  // a stop signal meanwhile ends that wait, and the program stops as after
  // a quit key instead of waiting out the connect timeout.
  AppResult<consumer::ConsumerPtr> chosen =
      co_await async::cancel_at_shutdown(watch, parts.choose_consumer(config, prepared.connection));
  if (!chosen && watch.is_set()) {
    announce_stop(display, *parts.err);
    co_return MainExit{};
  }
  if (!chosen) co_return fail(std::move(chosen).error());
  ConsumerTask consumer =
      spawn_consumer(workers, std::move(chosen).value(), std::move(event_tx), std::move(shutdown_rx));

  // 12. and 13. The panic hook and the other guards, then raw mode.
  if (parts.process_handlers) install_terminal_guards();
  if (AppResult<void> raw = parts.terminal->enable_raw_mode(); !raw)
    co_return with_context(std::move(raw), "Failed to enable raw mode");

  // 14. and 15. The key presses and the refresh timer; the channel, the
  // key reader and the signal wake the main task.
  Waker waker(co_await boost::asio::this_coro::executor);
  std::unique_ptr<terminal::KeySource> keys = parts.terminal->open_keys(waker.remote());
  event_rx.set_ready_callback(waker.remote());
  const async::Registration signal_wakes = watch.on_set(waker.remote());
  RefreshTimer timer(cli::update_interval(config), std::chrono::steady_clock::now());

  // 16. The main loop, then the shutdown.
  LoopSources sources{timer, event_rx, *keys, waker, watch, std::nullopt, kShutdownGrace};
  (void)co_await run_main_loop(sources, display, shutdown_tx);

  const auto deadline = sources.leave_at.value_or(std::chrono::steady_clock::now() + kShutdownGrace);
  AppResult<MainExit> stopped = co_await shutdown_sequence(
      ShutdownParts{event_rx, consumer, waker, *parts.terminal, display, *parts.err, deadline});
  co_return stopped;
}

}  // namespace quorvane::driver
