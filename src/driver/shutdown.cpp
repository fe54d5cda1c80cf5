/*
 * Runs the stop after the main loop. It closes the alert channel and waits on the waker until the
 * consumer task ends or the deadline passes. It then restores the terminal, writes the stop
 * message and turns the consumer's outcome into the exit result.
 */
#include "src/driver/shutdown.hpp"

#include "agents/common/src/log.hpp"
#include "src/terminal/shown_text.hpp"

namespace quorvane::driver {

void announce_stop(display::DriverDisplay& display, terminal::Output& err) {
  display.clear_area();
  (void)terminal::write_text(err, kStopMessage);
  (void)err.flush();
}

boost::asio::awaitable<AppResult<MainExit>> shutdown_sequence(ShutdownParts parts) {
  parts.event_rx.close();

  async::TaskHandle<AppResult<void>>& task = parts.consumer.handle;
  {
    // The registration lives only for this block, so the consumer's finish is wired to the waker
    // only while the loop below is waiting.
    async::Registration finished = task.on_finish(parts.waker.remote());
    for (;;) {
      parts.waker.arm();
      if (task.finished() || std::chrono::steady_clock::now() >= parts.deadline) break;
      co_await parts.waker.wait_until(parts.deadline);
    }
  }

  (void)parts.terminal.disable_raw_mode();
  announce_stop(parts.display, parts.err);

  if (!task.finished()) {
    log::warn("The alert consumer did not stop in time; ending without it");
    co_return MainExit{kExitSuccess, true};
  }
  std::optional<async::TaskOutcome<AppResult<void>>> outcome = task.take_outcome();
  // An outcome already taken, or an end flagged by ended_after_signal, counts as a clean exit
  // whatever the task returned.
  if (!outcome || parts.consumer.ended_after_signal->load()) co_return MainExit{};
  if (outcome->panicked()) {
    // The panic hook has written the report already.
    log::error("Alert consumer panicked: {}", outcome->panic_message);
    co_return MainExit{kExitFailure, false};
  }
  AppResult<void>& result = *outcome->value;
  if (result) co_return MainExit{};
  log::error("Alert consumer failed: {}", result.error().message());
  co_return fail(std::move(result).error().context("Alert consumer failed"));
}

}  // namespace quorvane::driver
