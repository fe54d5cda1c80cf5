#pragma once
// Raw input on the controlling terminal, opened separately as /dev/tty so
// the shell's standard input keeps its flags (never O_NONBLOCK).
//
// Only input processing changes: canonical mode, echo, signal keys,
// extended input processing, flow control (so Ctrl+Q and Ctrl+S arrive as
// keys) and CR-to-NL translation go off. Output processing stays on, so the
// table's line feeds still return the cursor to the first column. Beside
// the mode, the terminal's automatic wrap goes off while raw mode is on,
// and on again whenever raw mode is undone (mode_sequences.hpp).
//
// The saved mode lives in static storage: restoring it is one tcsetattr(),
// safe from a signal handler, from any thread, and any number of times.

#include "agents/common/src/app_error.hpp"

namespace quorvane::terminal {

// Opens /dev/tty (once per process, kept open), saves its mode and switches
// its input to raw. The error is the operating system's.
AppResult<void> enable_raw_mode();

// Puts the saved mode back when raw mode is on; otherwise does nothing.
AppResult<void> disable_raw_mode();

// The same with async-signal-safe calls only (write, tcsetattr) and no
// result: for signal handlers, the panic hook and the terminate handler.
void restore_terminal() noexcept;

bool raw_mode_enabled() noexcept;

// The descriptor of /dev/tty once enable_raw_mode() opened it, else -1.
int tty_descriptor() noexcept;

}  // namespace quorvane::terminal
