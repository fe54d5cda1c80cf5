#pragma once
// The orderly stop after the main loop.

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include "src/display/driver_display.hpp"
#include "src/driver/consumer_task.hpp"
#include "src/driver/main_exit.hpp"
#include "src/driver/waker.hpp"
#include "src/terminal/output.hpp"
#include "src/terminal/terminal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::driver {

inline constexpr std::string_view kStopMessage = "\nQuorvane stopped\n";

// Blanks the table area and writes the stop message to standard error.
void announce_stop(display::DriverDisplay& display, terminal::Output& err);

struct ShutdownParts {
  consumer::EventReceiver& event_rx;
  ConsumerTask& consumer;
  Waker& waker;
  terminal::Terminal& terminal;
  display::DriverDisplay& display;
  terminal::Output& err;
  // How long the consumer task may take to end.
  std::chrono::steady_clock::time_point deadline;
};

// 1. Closes the receiving side of the alert channel, discarding what is
//    queued, so a consumer waiting for room fails its send at once.
// 2. Waits for the consumer task until the deadline.
// 3. Takes the terminal out of raw mode (a failure is ignored), blanks the
//    table area and writes the stop message.
// Then judges the consumer's end: an error or a panic before the shutdown
// signal was set is a failure (exit code 1; an error is returned for the
// report, a panic has been reported already). A consumer that did not end
// in time is left behind: the process must end without joining the
// workers it may be holding.
boost::asio::awaitable<AppResult<MainExit>> shutdown_sequence(ShutdownParts parts);

}  // namespace quorvane::driver
