#pragma once
// Why a delivery body did not decode as an evaluated alert, and where.

#include <cstddef>
#include <cstdint>
#include <string>

#include "models/decode/decode_error.hpp"

namespace quorvane {

struct EvaluatedAlertError {
  enum class Kind : std::uint8_t {
    Syntax,              // malformed JSON, an early end or a string that is not UTF-8
    DepthLimit,          // arrays and objects nested 128 deep
    TrailingCharacters,  // anything but white space after the object
    InvalidType,
    InvalidValue,
    UnknownVariant,
    MissingField,
    DuplicateField,
    InvalidLength,  // the array form of the details
    DateTime,       // a date-time text that does not parse
  };

  Kind kind = Kind::Syntax;
  std::string message;   // without the position
  std::size_t line = 0;  // from 1
  std::size_t column = 0;

  // "{message} at line {line} column {column}"
  std::string text() const;

  // The kind a decoder's message names: the templates of the shared decoding
  // vocabulary, the JSON reader's limits and the date-time parser's texts;
  // every other message is the reader's syntax failure.
  static Kind kind_of(const decode::DecodeError& error);

  friend bool operator==(const EvaluatedAlertError&, const EvaluatedAlertError&) = default;
};

}  // namespace quorvane
