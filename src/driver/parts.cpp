/*
 * Builds the parts the program runs with: descriptor outputs on standard output and error, the tty
 * terminal, the process environment, the logging setup, the alert display factory and the consumer
 * chooser.
 */
#include "src/driver/parts.hpp"

#include <unistd.h>

#include "src/display/alert_display.hpp"
#include "src/driver/log_file.hpp"
#include "src/terminal/terminal_size.hpp"

namespace quorvane::driver {

std::unique_ptr<display::DriverDisplay> make_alert_display(const display::DisplaySettings& settings,
                                                           terminal::Output& out, terminal::Output& err) {
  // The size callback asks for standard output's terminal size each time it runs, so the display
  // measures the descriptor its `out` writes to.
  return std::make_unique<display::AlertDisplay>(settings, out, err, display::local_now,
                                                 [] { return terminal::terminal_size(STDOUT_FILENO); });
}

DriverParts program_parts() {
  DriverParts parts;
  parts.out = std::make_shared<terminal::FdOutput>(STDOUT_FILENO);
  parts.err = std::make_shared<terminal::FdOutput>(STDERR_FILENO);
  parts.terminal = std::make_shared<terminal::TtyTerminal>();
  parts.env = cli::process_environment();
  parts.set_up_logging = [] { setup_logging(); };
  parts.make_display = make_alert_display;
  parts.choose_consumer = choose_consumer;
  parts.process_handlers = true;
  return parts;
}

}  // namespace quorvane::driver
