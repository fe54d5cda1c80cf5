#pragma once
// The parts the driver is built from. The program uses the real ones
// (program_parts()); tests put their own in: outputs that collect text, a
// scripted terminal, a test consumer, a test environment.

#include <functional>
#include <memory>

#include "src/cli/args.hpp"
#include "src/display/display_settings.hpp"
#include "src/display/driver_display.hpp"
#include "src/driver/consumer_choice.hpp"
#include "src/terminal/output.hpp"
#include "src/terminal/terminal.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::driver {

using DisplayFactory = std::function<std::unique_ptr<display::DriverDisplay>(
    const display::DisplaySettings&, terminal::Output& out, terminal::Output& err)>;

struct DriverParts {
  // The table (standard output) and the banner, legend, stop message and
  // error report (standard error).
  std::shared_ptr<terminal::Output> out;
  std::shared_ptr<terminal::Output> err;
  std::shared_ptr<terminal::Terminal> terminal;
  // The environment the option parser reads.
  cli::EnvLookup env;
  std::function<void()> set_up_logging;
  DisplayFactory make_display;
  ConsumerChoice choose_consumer;
  // The process-wide handlers: the stop signals with the Ctrl+C task, the
  // panic hook, the terminate handler and the fatal-signal handlers.
  bool process_handlers = true;
};

// The alert display drawing on `out` and `err`; the size it watches is
// that of standard output's terminal, where the program's `out` draws.
std::unique_ptr<display::DriverDisplay> make_alert_display(const display::DisplaySettings& settings,
                                                           terminal::Output& out, terminal::Output& err);

// Standard output and error, the controlling terminal, the process's
// environment, the log file, the alert display and the program's consumers.
DriverParts program_parts();

}  // namespace quorvane::driver
