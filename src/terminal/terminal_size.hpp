#pragma once
// The size of a terminal in character cells, as the kernel keeps it for the
// terminal's window (TIOCGWINSZ).

#include <optional>

namespace quorvane::terminal {

struct TerminalSize {
  unsigned rows = 0;
  unsigned columns = 0;
  bool operator==(const TerminalSize&) const = default;
};

// The size of the terminal `fd` refers to, or nothing when it is not a
// terminal (or knows no size).
std::optional<TerminalSize> terminal_size(int fd) noexcept;

}  // namespace quorvane::terminal
