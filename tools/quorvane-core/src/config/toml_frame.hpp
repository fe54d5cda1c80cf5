#pragma once
// A TOML error shown at its place in the file:
//
//   TOML parse error at line 3, column 18
//     |
//   3 | prefetch_count = 65536
//     |                  ^^^^^
//   invalid value: integer `65536`, expected u16

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::config {

// A stretch of the source, lines and columns counted from 1, columns in
// code points; `end` is one past the last character.
struct SourceSpan {
  std::size_t line = 1;
  std::size_t column = 1;
  std::size_t end_line = 1;
  std::size_t end_column = 1;

  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// The span of the bytes `begin` to `end` of `text`, which lie on one line.
SourceSpan span_at(std::string_view text, std::size_t begin, std::size_t end);

// The five lines of the frame (no line break after the message). The caret
// run is at least one long and stops at the end of the span's first line.
std::string frame(std::string_view text, const SourceSpan& span, std::string_view message);

}  // namespace quorvane::config
