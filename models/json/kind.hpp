#pragma once
// What a JSON value is, as the typed readers ask for it, and a number in
// the kind its written form gives it.

#include <concepts>
#include <cstdint>

#include "models/decode/found.hpp"

namespace quorvane::json {

enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A number keeps the kind of its written form: an integer literal without a
// minus sign that fits 64 bits is unsigned, one with a minus sign that fits
// is signed (-0 included), every other number is a 64-bit float.
struct Number {
  enum class Type : std::uint8_t { Unsigned, Signed, Float };

  Type type = Type::Unsigned;
  union {
    std::uint64_t u = 0;
    std::int64_t i;
    double f;
  };

  static Number unsigned_integer(std::uint64_t value) {
    Number n;
    n.type = Type::Unsigned;
    n.u = value;
    return n;
  }
  static Number signed_integer(std::int64_t value) {
    Number n;
    n.type = Type::Signed;
    n.i = value;
    return n;
  }
  static Number floating(double value) {
    Number n;
    n.type = Type::Float;
    n.f = value;
    return n;
  }

  bool is_integer() const { return type != Type::Float; }
  // The nearest 64-bit float.
  double to_double() const;
  // The nearest 32-bit float; beyond its range, infinity with the sign.
  float to_float() const;
  decode::Found found() const;
};

// The value sources that the typed readers accept: json::Reader (text) and
// json::TapeValue (buffered content). `kBuffered` tells them apart where a
// rule differs between the two.
template <class V>
concept ValueSource = requires {
  { V::kBuffered } -> std::convertible_to<bool>;
};

}  // namespace quorvane::json
