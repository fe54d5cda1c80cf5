/*
 * Turns a byte offset into a line and column and builds a located message from them.
 */
#include "models/json/error.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::json {

Position position_of(std::string_view text, std::size_t offset) {
  // Offsets past the end are clamped to the text's length.
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  Position position;
  position.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  // The column counts bytes after the last newline. For "ab\ncd" at offset 4, before is "ab\nc",
  // so the line is 2 and the column is 1.
  position.column = before.size() - line_start;
  return position;
}

Error located(std::string_view reason, std::string_view text, std::size_t offset) {
  const Position position = position_of(text, offset);
  return {fmt::format("{} at line {} column {}", reason, position.line, position.column), position.line,
          position.column};
}

}  // namespace quorvane::json
