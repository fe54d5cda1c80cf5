#pragma once
// Which characters of outside text may not reach a terminal as they are,
// nor a log that is read in one: the one list the table, every other
// terminal text and the log's escaping share.

#include <algorithm>
#include <array>

namespace quorvane::code_points {

// C0 controls, DEL and C1 controls (U+009B is CSI on its own).
constexpr bool is_control(char32_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

struct Range {
  char32_t first;
  char32_t last;
};

// Characters that change how the text around them is shown without being
// seen themselves: bidi controls reorder it (a frame or a URL included),
// zero-width characters take no column (so the right border moves), and
// the line and paragraph separators break it where no line feed is.
inline constexpr std::array<Range, 7> kHiddenFormat = {{
    {0x061C, 0x061C},  // Arabic letter mark
    {0x200B, 0x200F},  // zero width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x2028, 0x2029},  // line and paragraph separators
    {0x202A, 0x202E},  // bidi embeddings and overrides
    {0x2060, 0x2060},  // word joiner
    {0x2066, 0x2069},  // bidi isolates
    {0xFEFF, 0xFEFF},  // zero width no-break space (byte-order mark)
}};

constexpr bool is_hidden_format(char32_t c) noexcept {
  return std::any_of(kHiddenFormat.begin(), kHiddenFormat.end(),
                     [c](const Range& range) { return c >= range.first && c <= range.last; });
}

// Everything outside text must not hand on unchanged.
constexpr bool is_unsafe(char32_t c) noexcept { return is_control(c) || is_hidden_format(c); }

}  // namespace quorvane::code_points
