#pragma once
// The characters that must never reach a terminal as they are, whatever
// shows them (the table, the log, standard error): they change what the
// terminal does or shows around them.

#include <algorithm>
#include <array>

namespace quorvane::utf8 {

namespace detail {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

inline constexpr std::array<CodePointRange, 10> kUnsafeRanges = {{
    {0x0000, 0x001F},  // C0 controls (escape among them)
    {0x007F, 0x007F},  // delete
    {0x0080, 0x009F},  // C1 controls (a one-character CSI among them)
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x2028, 0x2029},  // line and paragraph separators
    {0x202A, 0x202E},  // bidi embeddings and overrides
    {0x2060, 0x2060},  // word joiner
    {0x2066, 0x2069},  // bidi isolates
    {0xFEFF, 0xFEFF},  // zero width no-break space (byte-order mark)
}};

}  // namespace detail

// True for the controls (C0, DEL, C1), the bidi controls (they reorder the
// text around them, a frame's borders included), the zero-width characters
// (they take no column, so whatever follows moves) and the line and
// paragraph separators.
constexpr bool unsafe_for_terminal(char32_t c) noexcept {
  return std::any_of(detail::kUnsafeRanges.begin(), detail::kUnsafeRanges.end(),
                     [c](const detail::CodePointRange& range) { return c >= range.first && c <= range.last; });
}

}  // namespace quorvane::utf8
