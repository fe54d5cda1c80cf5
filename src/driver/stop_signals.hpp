#pragma once
// SIGINT, SIGTERM and SIGHUP ask the program to stop, like the console
// interrupt: the first one wakes the Ctrl+C task, which sets the shutdown
// signal. The handlers stay installed for the whole run, so a second one
// during a slow shutdown restores the terminal (async-signal-safe calls
// only) and then ends the process with that signal's default action. A
// signal that was ignored when the program started (nohup) stays ignored.
//
// While raw mode is on the terminal sends Ctrl+C as a key, so SIGINT comes
// only from outside then (kill), or while raw mode is off.

#include <boost/asio/awaitable.hpp>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"

namespace quorvane::driver {

// Installs the handlers (once per process) and returns a descriptor that
// becomes readable on the first stop signal; the caller owns it.
AppResult<int> listen_for_stop_signals();

// Waits for the first stop signal on `listening`'s descriptor, then logs
// "Shutdown signal received" and sets the signal. A failed registration is
// logged as "Failed to listen for Ctrl+C: {}" and the task ends; the quit
// keys still work.
boost::asio::awaitable<void> ctrl_c_task(async::ShutdownSender shutdown_tx, AppResult<int> listening);

}  // namespace quorvane::driver
