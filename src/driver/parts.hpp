#pragma once
// The parts the driver is built from. The program uses the real ones
// (program_parts()); tests put their own in: outputs that collect text, a
// scripted terminal, a test consumer, a test environment.

#include <functional>
#include <memory>

#include "src/args.hpp"
#include "src/driver/consumer.hpp"
#include "src/driver/driver_display.hpp"
#include "src/output.hpp"
#include "src/terminal/terminal.hpp"
#include "tools/quorvane-core/src/config.hpp"

namespace quorvane::main {

using DisplayFactory = std::function<std::unique_ptr<DriverDisplay>(const Config&, Output& out, Output& err)>;

struct DriverParts {
  // The table (standard output) and the banner, legend, stop message and
  // error report (standard error).
  std::shared_ptr<Output> out;
  std::shared_ptr<Output> err;
  std::shared_ptr<terminal::Terminal> terminal;
  // The environment the option parser reads.
  EnvLookup env;
  std::function<void()> set_up_logging;
  DisplayFactory make_display;
  ConsumerChoice choose_consumer;
  // The process-wide handlers: the stop signals with the Ctrl+C task, the
  // panic hook, the terminate handler and the fatal-signal handlers.
  bool process_handlers = true;
};

// The alert display drawing on `out` and `err`.
std::unique_ptr<DriverDisplay> make_alert_display(const Config& config, Output& out, Output& err);

// Standard output and error, the controlling terminal, the process's
// environment, the log file, the alert display and the program's consumers.
DriverParts program_parts();

}  // namespace quorvane::main
