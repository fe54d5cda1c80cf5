/*
 * Cuts a text to a byte limit, stepping one UTF-8 sequence at a time.
 */
#include "models/excerpt.hpp"

#include "models/utf8.hpp"

namespace quorvane {

Excerpt excerpt(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return {text, 0};
  std::size_t end = 0;
  while (end < max_bytes) {
    // A length of zero is counted as one byte, so the loop always advances.
    const std::size_t length = std::max<std::size_t>(utf8::sequence_length(text.substr(end)), 1);
    if (end + length > max_bytes) break;
    end += length;
  }
  return {text.substr(0, end), text.size() - end};
}

}  // namespace quorvane
