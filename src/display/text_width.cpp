/*
 * Measures and cuts byte strings in characters: char_length steps over one UTF-8 sequence or one
 * stray byte, and char_count, cut and the padding helpers all walk text with it, so every cut ends
 * on a character boundary.
 */
#include "src/display/text_width.hpp"

#include <algorithm>

#include "models/utf8.hpp"

namespace quorvane::display {

std::size_t char_length(std::string_view text) noexcept {
  // `text` must not be empty, as front() is read first; an ASCII byte is one character without
  // asking utf8.
  if (static_cast<unsigned char>(text.front()) < 0x80) return 1;
  const std::size_t length = utf8::sequence_length(text);
  return length == 0 ? 1 : length;
}

std::size_t char_count(std::string_view text) noexcept {
  // Most cells are ASCII: one character per byte.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return text.size();
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) at += char_length(text.substr(at));
  return count;
}

std::string_view cut(std::string_view text, std::size_t count) noexcept {
  std::size_t at = 0;
  for (; count > 0 && at < text.size(); --count) at += char_length(text.substr(at));
  return text.substr(0, at);
}

void pad_left(std::string& out, std::string_view text, std::size_t width) {
  out.append(padding(text, width), ' ');
  out.append(text);
}

void pad_right(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  out.append(padding(text, width), ' ');
}

}  // namespace quorvane::display
