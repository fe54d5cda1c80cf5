#pragma once
// Every text the program writes to the terminal that it did not compose
// itself (an alert's cells, a URL, a path, an argument, an error's causes,
// a panic message) is shown through here. Controls (C0, DEL, C1), the
// characters that reorder or hide text (models/unsafe_code_points.hpp) and
// every byte that starts no well-formed UTF-8 sequence become U+FFFD, one
// each: such text can neither make the terminal act (an OSC 52 clipboard
// write, a screen clear, a cursor move) nor change how wide it is drawn.
// The program's own escape sequences (colours, cursor moves) are written
// around the shown text, never through it.

#include <string>
#include <string_view>

#include "src/terminal/output.hpp"

namespace quorvane::terminal {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Appends `text` shown: the same number of characters, none of them unsafe.
void append_shown(std::string& out, std::string_view text);

// The same for text laid out in lines (a report, the help): its line feeds
// stay line feeds and its tabs tabs, as a configuration file's line that a
// report quotes was written.
void append_shown_lines(std::string& out, std::string_view text);
std::string shown_lines(std::string_view text);

// Writes `text` (lines of text, no sequences of the program's own) shown;
// false when the write failed.
bool write_text(Output& output, std::string_view text);

}  // namespace quorvane::terminal
