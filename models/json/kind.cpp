#include "models/json/kind.hpp"

#include <cmath>
#include <limits>

namespace quorvane::json {

double Number::to_double() const {
  switch (type) {
    case Type::Unsigned: return static_cast<double>(u);
    case Type::Signed: return static_cast<double>(i);
    case Type::Float: return f;
  }
  return f;
}

float Number::to_float() const {
  switch (type) {
    case Type::Unsigned: return static_cast<float>(u);
    case Type::Signed: return static_cast<float>(i);
    case Type::Float: break;
  }
  // Converting a double beyond the float range is undefined in C++: round
  // as IEEE 754 does. Values from FLT_MAX up to the midpoint between FLT_MAX
  // and 2^128 round down to FLT_MAX; from that midpoint on they overflow.
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kOverflow = 0x1.ffffffp127;
  const double magnitude = std::fabs(f);
  if (magnitude > kMax) {
    const float limit =
        magnitude >= kOverflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return std::signbit(f) ? -limit : limit;
  }
  return static_cast<float>(f);
}

decode::Found Number::found() const {
  switch (type) {
    case Type::Unsigned: return decode::Found::unsigned_integer(u);
    case Type::Signed: return decode::Found::signed_integer(i);
    case Type::Float: break;
  }
  return decode::Found::floating(f);
}

}  // namespace quorvane::json
