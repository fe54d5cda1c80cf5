#pragma once
// A decoding failure placed in the text it came from.

#include <cstddef>
#include <string>
#include <string_view>

#include "models/excerpt.hpp"

namespace quorvane::json {

// How much of a text value a decoding error quotes. The JSON decoded here
// is the peers' (the feed's messages, the broker's records), and its
// errors go to the log: a value of any size shows only its start there.
inline constexpr std::size_t kQuotedBytes = kExcerptBytes;

struct Position {
  std::size_t line = 1;    // from 1
  std::size_t column = 0;  // octets from the start of the line up to the offset
};

// The line and column of byte `offset` of `text`.
Position position_of(std::string_view text, std::size_t offset);

struct Error {
  std::string message;  // "{reason} at line {line} column {column}"
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const Error&, const Error&) = default;
};

// `reason` followed by " at line {} column {}" for byte `offset` of `text`.
Error located(std::string_view reason, std::string_view text, std::size_t offset);

}  // namespace quorvane::json
