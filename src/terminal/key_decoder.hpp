#pragma once
// Turns the bytes a terminal sends in raw mode into key presses.
//
// - Control bytes are Ctrl+letter (0x03 is Ctrl+C, 0x11 Ctrl+Q); Tab, Enter
//   and Backspace have their own codes.
// - ESC followed by a key is that key with Alt (ESC q is Alt+q, ESC 0x03
//   Ctrl+Alt+C, ESC ESC Alt+Esc).
// - ESC [ and ESC O start a sequence (arrows, function keys), read to its
//   final byte and reported as KeyCode::Other.
// - A lone ESC is the Esc key only once no further byte has come within a
//   short wait: the caller says so with `input_idle`.
//
// A terminal sends the same byte for Ctrl+Shift+C as for Ctrl+C (0x03), so
// the two cannot be told apart here.

#include <cstddef>
#include <string_view>
#include <vector>

#include "src/terminal/key.hpp"

namespace quorvane::terminal {

struct DecodedKeys {
  std::vector<KeyEvent> keys;
  // Bytes used; the rest (the start of an unfinished sequence) waits for
  // more input.
  std::size_t consumed = 0;

  friend bool operator==(const DecodedKeys&, const DecodedKeys&) = default;
};

// Decodes `input` as far as it goes. With `input_idle` (no further byte came
// within the wait) nothing is left over: a lone ESC becomes Esc and another
// unfinished sequence one KeyCode::Other.
DecodedKeys decode_keys(std::string_view input, bool input_idle);

}  // namespace quorvane::terminal
