#pragma once
// The failure of a decoder: its kind and one message text. Where the
// message is placed (a JSON line and column, a framed TOML span) is the
// caller's business.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "models/decode/found.hpp"
#include "models/result.hpp"

namespace quorvane::decode {

struct DecodeError {
  // Set where the failure is made, for callers that tell failures apart:
  // the message is for people.
  enum class Kind : std::uint8_t {
    Syntax,              // malformed JSON, an early end or a string that is not UTF-8; any other failure
    DepthLimit,          // the JSON reader's nesting allowance used up
    TrailingCharacters,  // the JSON reader's "trailing characters"
    InvalidType,
    InvalidValue,
    UnknownVariant,
    MissingField,
    DuplicateField,
    InvalidLength,
    DateTime,  // a date-time text that does not parse
  };

  std::string message;
  Kind kind = Kind::Syntax;

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

using Status = Result<void, DecodeError>;

template <class T>
using Decoded = Result<T, DecodeError>;

inline Failure<DecodeError> error(std::string message, DecodeError::Kind kind = DecodeError::Kind::Syntax) {
  return {{std::move(message), kind}};
}

// "invalid type: {found}, expected {expected}"
Failure<DecodeError> invalid_type(const Found& found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
Failure<DecodeError> invalid_value(const Found& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
Failure<DecodeError> invalid_length(std::size_t length, std::string_view expected);
// "missing field `{name}`"
Failure<DecodeError> missing_field(std::string_view name);
// "duplicate field `{name}`"
Failure<DecodeError> duplicate_field(std::string_view name);
// "unknown variant `{name}`, expected ..." where the list reads "`a`" for
// one variant, "`a` or `b`" for two and "one of `a`, `b`, `c`" for more;
// with no variants: "there are no variants". The name is quoted whole, or
// its first `quoted_bytes` as Found::string quotes a text.
Failure<DecodeError> unknown_variant(std::string_view name, std::span<const std::string_view> variants,
                                     std::size_t quoted_bytes = kWhole);
// The text after "expected " in unknown_variant.
std::string one_of(std::span<const std::string_view> variants);

}  // namespace quorvane::decode
