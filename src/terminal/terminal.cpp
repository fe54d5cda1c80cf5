/*
 * TtyTerminal forwards raw mode to the process-wide functions and reads keys from the /dev/tty
 * descriptor through a TtyKeyReader.
 */
#include "src/terminal/terminal.hpp"

#include "src/terminal/raw_mode.hpp"
#include "src/terminal/tty_key_reader.hpp"

namespace quorvane::terminal {

AppResult<void> TtyTerminal::enable_raw_mode() { return terminal::enable_raw_mode(); }

AppResult<void> TtyTerminal::disable_raw_mode() { return terminal::disable_raw_mode(); }

std::unique_ptr<KeySource> TtyTerminal::open_keys(WakeFn wake) {
  // tty_descriptor() is -1 until enable_raw_mode has opened /dev/tty.
  return std::make_unique<TtyKeyReader>(tty_descriptor(), std::move(wake));
}

}  // namespace quorvane::terminal
