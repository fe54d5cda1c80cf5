#pragma once
// UTF-8 checks shared by every reader of outside text.

#include <string>
#include <string_view>

namespace quorvane::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid(std::string_view text) noexcept;

// `text` with every ill-formed sequence replaced by U+FFFD, as
// Unicode's "maximal subpart" rule replaces them.
std::string lossy(std::string_view text);

// The length in bytes of the well-formed sequence at the start of `text`,
// or 0 when `text` is empty or starts with an ill-formed one.
std::size_t sequence_length(std::string_view text) noexcept;

// The code point of the well-formed sequence that starts `text` (check it
// with sequence_length first).
char32_t decode(std::string_view text) noexcept;

// Appends the encoding of a Unicode scalar value.
void append(std::string& out, char32_t code_point);

}  // namespace quorvane::utf8
