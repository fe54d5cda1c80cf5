#include "src/driver/terminal_guards.hpp"

#include <array>
#include <csignal>
#include <exception>
#include <mutex>

#include "src/terminal/raw_mode.hpp"

namespace quorvane::driver {

namespace {

constexpr std::array<int, 4> kFatalSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

std::terminate_handler g_previous_terminate = nullptr;

extern "C" void on_fatal_signal(int number) {
  terminal::restore_terminal();
  // SA_RESETHAND has put the default action back and SA_NODEFER lets it
  // act at once; a fault would come back anyway on return.
  ::raise(number);
}

[[noreturn]] void on_terminate() {
  terminal::restore_terminal();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

panic::Hook restore_terminal_hook(panic::Hook previous) {
  return [previous = std::move(previous)](const panic::PanicInfo& info) {
    terminal::restore_terminal();
    if (previous) previous(info);
  };
}

void install_terminal_guards() {
  static std::once_flag once;
  std::call_once(once, [] {
    panic::set_hook(restore_terminal_hook(panic::take_hook()));
    g_previous_terminate = std::set_terminate(on_terminate);
    for (int number : kFatalSignals) {
      struct sigaction action {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      ::sigaction(number, &action, nullptr);
    }
  });
}

}  // namespace quorvane::driver
