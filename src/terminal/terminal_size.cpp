/*
 * Reads a descriptor's window size with TIOCGWINSZ; a failed ioctl or zero rows or columns give
 * nothing.
 */
#include "src/terminal/terminal_size.hpp"

#include <sys/ioctl.h>

namespace quorvane::terminal {

std::optional<TerminalSize> terminal_size(int fd) noexcept {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_row, size.ws_col};
}

}  // namespace quorvane::terminal
