/*
 * Defines the fixed message texts that JSON reading returns for syntax failures, as constexpr
 * string_views. The string reader picks among them: kEofString for input that ends inside a string
 * or escape, kInvalidEscape for a bad escape letter or hex digit, kControlCharacter and
 * kInvalidCodePoint. The unit variant reader uses kEofObject and kExpectedValue.
 */
#pragma once
// The texts of the JSON reader's syntax failures: one place for the reader's
// parts and for decoders that read text by rules of their own.

#include <string_view>

namespace quorvane::json {

inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
// Used both for a trailing surrogate that has no leading one and for a leading surrogate whose
// next escape is not a trailing one.
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
// Used when a leading surrogate is not followed directly by a backslash and 'u'.
inline constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

}  // namespace quorvane::json
