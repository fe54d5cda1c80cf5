#pragma once
// The start of a text of any size, for a message that must stay short (a
// log line, an error text): an outside peer decides how long its texts
// are, the message does not.

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorvane {

// How much of an outside text a message shows.
inline constexpr std::size_t kExcerptBytes = 256;

struct Excerpt {
  std::string_view head;     // whole characters
  std::size_t left_out = 0;  // bytes after `head`
};

// At most `max_bytes` bytes of `text`, cut between two characters: a
// well-formed UTF-8 sequence stays whole, a byte that starts none counts as
// a character of its own.
Excerpt excerpt(std::string_view text, std::size_t max_bytes = kExcerptBytes) noexcept;

}  // namespace quorvane

// The head, then "... (N bytes left out)" when anything was.
template <>
struct fmt::formatter<quorvane::Excerpt> {
  constexpr auto parse(format_parse_context& context) { return context.begin(); }
  template <class Context>
  auto format(const quorvane::Excerpt& excerpt, Context& context) const {
    auto out = std::copy(excerpt.head.begin(), excerpt.head.end(), context.out());
    if (excerpt.left_out == 0) return out;
    return fmt::format_to(out, "... ({} bytes left out)", excerpt.left_out);
  }
};
