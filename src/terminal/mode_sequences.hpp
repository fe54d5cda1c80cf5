#pragma once
// The sequences that switch a mode of the terminal while the program runs
// (the table's drawing sequences are in src/display/styles.hpp).

#include <string_view>

namespace quorvane::terminal {

// Automatic wrap (DECAWM). Off while the table is shown, so a terminal
// narrower than the table cuts each line at its right edge instead of
// wrapping it onto the next, and the redraw stays on its own lines; back on
// wherever raw mode is undone (on is every terminal's default).
inline constexpr std::string_view kAutoWrapOff = "\x1b[?7l";
inline constexpr std::string_view kAutoWrapOn = "\x1b[?7h";

}  // namespace quorvane::terminal
