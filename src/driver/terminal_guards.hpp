#pragma once
// Whatever ends the program, the terminal comes out of raw mode first: a
// panic on any thread (the panic hook), std::terminate, and every signal
// whose default action ends the process (but SIGKILL, the stop signals and
// the ignored SIGPIPE): the faults (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS), SIGQUIT, the limits (SIGXCPU, SIGXFSZ), the
// timers (SIGALRM, SIGVTALRM, SIGPROF), SIGUSR1, SIGUSR2, SIGSTKFLT, SIGIO,
// SIGPWR and the real-time signals. Their handlers restore with
// async-signal-safe calls and then let the signal take its default action,
// so the exit status stays the signal's.

#include "agents/common/src/panic.hpp"

namespace quorvane::driver {

// The panic hook: restores the terminal (a failure is ignored), then hands
// the report to `previous`. Nothing else: no clearing, no stopping of tasks.
panic::Hook restore_terminal_hook(panic::Hook previous);

// Takes the installed panic hook and installs restore_terminal_hook over
// it; installs the terminate handler and the fatal-signal handlers. Once
// per process; they stay until the process ends.
void install_terminal_guards();

}  // namespace quorvane::driver
