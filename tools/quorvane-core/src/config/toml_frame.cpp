/*
 * Builds the caret-underlined error frame. span_at turns byte offsets into a line number and
 * code-point columns. frame reprints that line of source with a gutter holding its number, and a
 * caret run beneath the span.
 */
#include "tools/quorvane-core/src/config/toml_frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "models/utf8.hpp"

namespace quorvane::config {

namespace {

// Line `number` (from 1) without its line break; empty past the end.
std::string_view source_line(std::string_view text, std::size_t number) {
  std::size_t start = 0;
  // Skips number - 1 line breaks. Numbers 0 and 1 both give the first line.
  for (std::size_t line = 1; line < number; ++line) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) return {};
    start = newline + 1;
  }
  // When this is the last line, find returns npos and substr clamps the length to the rest of the
  // text.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  // Drops the carriage return of a CRLF ending, so it is neither printed nor counted as a column.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    // The max guarantees progress on an invalid byte, which counts as one code point. The min
    // stops a truncated sequence from running past the end.
    const std::size_t length = std::max<std::size_t>(utf8::sequence_length(text), 1);
    text.remove_prefix(std::min(length, text.size()));
    ++count;
  }
  return count;
}

}  // namespace

SourceSpan span_at(std::string_view text, std::size_t begin, std::size_t end) {
  const std::string_view before = text.substr(0, begin);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  const std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
  // Columns count code points, not bytes: after "é = " the column is 5, not 6.
  const std::size_t column = code_points(before.substr(line_start)) + 1;
  return {line, column, line, column + code_points(text.substr(begin, end - begin))};
}

std::string frame(std::string_view text, const SourceSpan& span, std::string_view message) {
  const std::string_view line = source_line(text, span.line);
  const std::string number = std::to_string(span.line);
  const std::string gutter(number.size() + 1, ' ');

  // A column of 0 is shown as column 1.
  const std::size_t column = std::max<std::size_t>(span.column, 1);
  const std::size_t line_length = code_points(line);
  // Code points from the column to the line's end, inclusive. Line "prefetch_count = 65536" (22)
  // at column 18 gives 5.
  const std::size_t rest = line_length >= column ? line_length - column + 1 : 0;
  std::size_t width = 1;
  // A span running onto later lines is underlined to the end of its first line.
  if (span.end_line > span.line) {
    width = rest;
  } else if (span.end_line == span.line && span.end_column > column) {
    width = span.end_column - column;
  }
  // Keeps at least one caret, even when the column lies past the line's end.
  width = std::max<std::size_t>(std::min(width, rest), 1);

  std::string out;
  fmt::format_to(std::back_inserter(out), "TOML parse error at line {}, column {}\n", span.line, column);
  fmt::format_to(std::back_inserter(out), "{}|\n", gutter);
  fmt::format_to(std::back_inserter(out), "{} | {}\n", number, line);
  // The gutter plus column spaces put the first caret under the column's character, since the
  // source line has " | " where this line has "|".
  fmt::format_to(std::back_inserter(out), "{}|{}{}\n", gutter, std::string(column, ' '), std::string(width, '^'));
  out += message;
  return out;
}

}  // namespace quorvane::config
