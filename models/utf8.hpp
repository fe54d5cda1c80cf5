#pragma once
// UTF-8 checks shared by every reader of outside text.

#include <string>
#include <string_view>

namespace quorvane::utf8 {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid(std::string_view text) noexcept;

// Empty when `text` is well-formed UTF-8; else where and how it is not, in
// the usual decoder's words: "invalid utf-8 sequence of 1 bytes from index
// 3" (the length of the ill-formed part) or "incomplete utf-8 byte sequence
// from index 3" (the text ends inside a sequence).
std::string invalid_description(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, as
// Unicode's "maximal subpart" rule replaces them.
std::string lossy(std::string_view text);

// The length in bytes of the well-formed sequence at the start of `text`,
// or 0 when `text` is empty or starts with an ill-formed one.
std::size_t sequence_length(std::string_view text) noexcept;

// The code point of the well-formed sequence that starts `text` (check it
// with sequence_length first).
char32_t decode(std::string_view text) noexcept;

// True for a Unicode scalar value: at most U+10FFFF and no surrogate.
constexpr bool is_scalar_value(char32_t c) noexcept { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

// Writes the encoding of a Unicode scalar value into `out` and returns its
// length, 1 to 4.
std::size_t encode(char32_t code_point, char (&out)[4]) noexcept;

// Appends the encoding of a Unicode scalar value.
void append(std::string& out, char32_t code_point);

}  // namespace quorvane::utf8
