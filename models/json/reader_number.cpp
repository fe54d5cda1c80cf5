// Reading numbers: 64-bit integers as they are, every other literal as a
// correctly rounded double.
#include <charconv>
#include <cmath>
#include <limits>

#include "models/json/reader.hpp"
#include "models/json/syntax_messages.hpp"

namespace quorvane::json {

using decode::Status;

namespace {

// The decimal exponent of the leading digit of a well-formed number
// literal: positive for magnitudes of 1 and more. Only its sign matters, to
// tell an overflow from an underflow.
long long leading_exponent(std::string_view literal) {
  std::size_t i = 0;
  if (i < literal.size() && literal[i] == '-') ++i;
  long long exponent = 0;
  bool seen_point = false;
  bool seen_nonzero = false;
  long long before_point = 0;  // digits before the point from the first nonzero one
  long long zeros_after_point = 0;
  for (; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '.') {
      seen_point = true;
    } else if (c == 'e' || c == 'E') {
      break;
    } else if (!seen_point) {
      if (c != '0' || seen_nonzero) {
        seen_nonzero = true;
        ++before_point;
      }
    } else if (!seen_nonzero) {
      if (c == '0') {
        ++zeros_after_point;
      } else {
        seen_nonzero = true;
      }
    }
  }
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      if (exponent < (1LL << 40)) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return (before_point > 0 ? before_point : -zeros_after_point) + exponent;
}

}  // namespace

Status Reader::take_number(Number& out) {
  const std::size_t start = index_;
  const bool negative = data_[index_] == '-';
  if (negative) ++index_;
  if (index_ == size_) return error(kEofValue);
  const unsigned char first = static_cast<unsigned char>(data_[index_++]);
  std::uint64_t significand = 0;
  if (first == '0') {
    if (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = first - '0';
    std::size_t i = index_;
    const std::size_t size = size_;
    const char* const data = data_;
    while (i < size) {
      const unsigned char c = static_cast<unsigned char>(data[i]);
      if (!is_digit(c)) break;
      const std::uint64_t digit = c - '0';
      // Beyond 64 bits the literal is a float.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        index_ = i;
        return parse_float(start, negative, 0, false, out);
      }
      significand = significand * 10 + digit;
      ++i;
    }
    index_ = i;
  } else {
    return error(kInvalidNumber);
  }
  if (index_ < size_) {
    const char c = data_[index_];
    if (c == '.' || c == 'e' || c == 'E') return parse_float(start, negative, significand, true, out);
  }
  if (!negative) {
    out = Number::unsigned_integer(significand);
    return {};
  }
  // -0 is the signed integer 0; below i64's minimum the literal is a float.
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (significand <= kMinMagnitude) {
    out = Number::signed_integer(significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                              : -static_cast<std::int64_t>(significand));
    return {};
  }
  return parse_float(start, negative, significand, true, out);
}

// Reads the rest of a number literal that is not a 64-bit integer (the
// reader stands inside or after its integer digits) and converts the whole
// literal, correctly rounded.
Status Reader::parse_float(std::size_t start, bool negative, std::uint64_t integer, bool whole_integer, Number& out) {
  // Most floats are short decimals: a mantissa of at most 2^53 scaled by
  // 10^-22 to 10^22 is one exact double multiplied or divided by another,
  // which IEEE 754 rounds correctly. The rest go to from_chars.
  constexpr std::uint64_t kExactMantissa = std::uint64_t{1} << 53;
  std::uint64_t mantissa = integer;
  bool exact = whole_integer && mantissa <= kExactMantissa;
  int scale = 0;
  while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  bool nonzero = false;
  for (std::size_t i = start; i < index_; ++i) nonzero = nonzero || (data_[i] >= '1' && data_[i] <= '9');
  if (index_ < size_ && data_[index_] == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) {
      const auto digit = static_cast<std::uint64_t>(data_[index_] - '0');
      nonzero = nonzero || digit != 0;
      if (exact) {
        mantissa = mantissa * 10 + digit;
        exact = mantissa <= kExactMantissa;
        --scale;
      }
      ++index_;
    }
    if (index_ == digits) return index_ < size_ ? peek_error(kInvalidNumber) : peek_error(kEofValue);
  }
  if (index_ < size_ && (data_[index_] == 'e' || data_[index_] == 'E')) {
    ++index_;
    bool positive_exponent = true;
    if (index_ < size_ && (data_[index_] == '+' || data_[index_] == '-')) positive_exponent = data_[index_++] == '+';
    if (index_ == size_) return error(kEofValue);
    if (!is_digit(static_cast<unsigned char>(data_[index_++]))) return error(kInvalidNumber);
    std::int32_t exponent = data_[index_ - 1] - '0';
    while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) {
      const std::int32_t digit = data_[index_++] - '0';
      if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent beyond 32 bits: a huge number is out of range, a tiny
        // one (or zero) is zero.
        if (nonzero && positive_exponent) return error(kNumberOutOfRange);
        while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
        out = Number::floating(negative ? -0.0 : 0.0);
        return {};
      }
      exponent = exponent * 10 + digit;
    }
    if (exponent > 100) exact = false;
    scale += positive_exponent ? exponent : -exponent;
  }
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double value = 0;
  if (exact && scale >= -22 && scale <= 22) {
    value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
    if (negative) value = -value;
  } else {
    const std::string_view literal(data_ + start, index_ - start);
    const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
      if (leading_exponent(literal) > 0) return error(kNumberOutOfRange);
      value = negative ? -0.0 : 0.0;
    } else if (std::isinf(value)) {
      return error(kNumberOutOfRange);
    }
  }
  out = Number::floating(value);
  return {};
}

}  // namespace quorvane::json
