#include "src/driver/terminal_guards.hpp"

#include <array>
#include <csignal>
#include <exception>
#include <mutex>

#include "src/terminal/raw_mode.hpp"

namespace quorvane::driver {

namespace {

// Raised by a fault, or by abort(): they end the process even when
// ignored, so their handlers go in over whatever was inherited.
constexpr std::array<int, 7> kFaultSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Every other signal whose default action ends the process, but SIGKILL
// (it cannot be caught), the stop signals (stop_signals.hpp) and SIGPIPE
// (ignored). Only those still at their default action get the handler: an
// inherited ignore or handler stays. The real-time signals join them at
// run time.
constexpr std::array<int, 11> kEndingSignals = {
    SIGQUIT, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO, SIGPWR,
};

std::terminate_handler g_previous_terminate = nullptr;

extern "C" void on_ending_signal(int number) {
  terminal::restore_terminal();
  // SA_RESETHAND has put the default action back and SA_NODEFER lets it
  // act at once; a fault would come back anyway on return.
  ::raise(number);
}

void install_ending_handler(int number) {
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  ::sigaction(number, &action, nullptr);
}

bool at_default_action(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_DFL;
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
    for (int number : kFaultSignals) install_ending_handler(number);
    for (int number : kEndingSignals) {
      if (at_default_action(number)) install_ending_handler(number);
    }
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
      if (at_default_action(number)) install_ending_handler(number);
    }
  });
}

}  // namespace quorvane::driver
