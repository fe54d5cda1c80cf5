#pragma once
// Widths of table cells in characters (Unicode scalar values), the unit the
// table's column widths are given in. Neither bytes nor terminal columns:
// "μ" is one character of two bytes, "日" one character that a terminal
// shows two columns wide, and a combining accent is a character of its own.
//
// A byte that starts no well-formed UTF-8 sequence counts as one character,
// so every byte string has a width and a cut never splits a sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::display {

// The length in bytes of the character at the start of non-empty `text`:
// its UTF-8 sequence, or 1 for a byte that starts no well-formed one.
std::size_t char_length(std::string_view text) noexcept;

// The number of characters in `text`.
std::size_t char_count(std::string_view text) noexcept;

// The first `count` characters of `text` (all of it when it is shorter).
std::string_view cut(std::string_view text, std::size_t count) noexcept;

// The number of spaces that fill `text` to `width` characters; 0 when it
// is already as wide or wider (a width never cuts).
inline std::size_t padding(std::string_view text, std::size_t width) noexcept {
  const std::size_t count = char_count(text);
  return count < width ? width - count : 0;
}

// Appends `text` to `out`, filled with spaces on the left (right-aligned)
// or on the right (left-aligned) to `width` characters.
void pad_left(std::string& out, std::string_view text, std::size_t width);
void pad_right(std::string& out, std::string_view text, std::size_t width);

}  // namespace quorvane::display
