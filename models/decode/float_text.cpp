#include "models/decode/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvane::decode {

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The largest double written positionally has 309 digits before the point;
  // the smallest subnormal needs 1074 digits after it.
  char buffer[1100];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace quorvane::decode
