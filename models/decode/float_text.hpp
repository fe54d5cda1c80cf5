#pragma once

#include <string>

namespace quorvane::decode {

// The shortest text that reads back to `value`, written positionally
// (never with an exponent) and always with a decimal point: 1.0, 2.5,
// 100000000000000000000.0, 0.0000001, -0.0. Not-a-number is "NaN",
// infinities are "inf" and "-inf".
std::string float_text(double value);

}  // namespace quorvane::decode
