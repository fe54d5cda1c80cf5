#pragma once
// Why a delivery body did not decode as an evaluated alert, and where.

#include <cstddef>
#include <cstdint>
#include <string>

#include "models/decode/decode_error.hpp"

namespace quorvane {

struct EvaluatedAlertError {
  // The decoder's own kind: DepthLimit for arrays and objects nested 128
  // deep, TrailingCharacters for anything but white space after the object,
  // InvalidLength from the array form of the details.
  using Kind = decode::DecodeError::Kind;

  Kind kind = Kind::Syntax;
  std::string message;   // without the position
  std::size_t line = 0;  // from 1
  std::size_t column = 0;

  // "{message} at line {line} column {column}"
  std::string text() const;

  friend bool operator==(const EvaluatedAlertError&, const EvaluatedAlertError&) = default;
};

}  // namespace quorvane
