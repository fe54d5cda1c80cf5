/*
 * Wraps an earlier panic hook so it gets the thread name and message already shown.
 */
#include "src/terminal/panic_text.hpp"

#include <string>

#include "src/terminal/shown_text.hpp"

namespace quorvane::terminal {

panic::Hook shown_panic_hook(panic::Hook previous) {
  return [previous = std::move(previous)](const panic::PanicInfo& info) {
    const std::string thread = shown_lines(info.thread);
    const std::string message = shown_lines(info.message);
    // Without a previous hook the report goes nowhere.
    if (previous) previous({thread, message});
  };
}

}  // namespace quorvane::terminal
