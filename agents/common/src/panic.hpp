#pragma once
// Unhandled failures of the program's own code ("panics"). A panic is
// reported through one process-wide hook, on the failing thread; the
// program installs a hook that restores the terminal before the default
// report is written.

#include <functional>
#include <string_view>

namespace quorvane::panic {

struct PanicInfo {
  std::string_view thread;   // the failing thread's name
  std::string_view message;  // what failed
};

using Hook = std::function<void(const PanicInfo&)>;

// Removes the installed hook and returns it; the default hook is in force
// until another is installed.
Hook take_hook();
void set_hook(Hook hook);

// Calls the installed hook.
void report(const PanicInfo& info) noexcept;
// Reports the exception in flight by its what() text.
void report_current_exception(std::string_view thread) noexcept;

// Writes "thread '{thread}' panicked:\n{message}\n" to standard error.
void default_hook(const PanicInfo& info);

// The name of the calling thread, as panic reports show it.
void set_thread_name(std::string_view name);
std::string_view thread_name();

}  // namespace quorvane::panic
