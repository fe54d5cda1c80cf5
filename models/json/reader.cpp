#include "models/json/reader.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "models/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::json {

using decode::Decoded;
using decode::DecodeError;
using decode::Found;
using decode::Status;

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes that end the plain run of a string: the quote, the backslash and
// the control characters.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

Reader::Reader(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}

Failure<DecodeError> Reader::fail_at(std::size_t offset, std::string_view message) {
  if (!error_offset_) error_offset_ = offset;
  return decode::error(std::string(message));
}

Failure<DecodeError> Reader::error(std::string_view message) { return fail_at(index_, message); }

Failure<DecodeError> Reader::peek_failure() { return peek_error(index_ == size_ ? kEofValue : kExpectedValue); }

Failure<DecodeError> Reader::depth_failure() { return peek_error(kRecursionLimit); }

Failure<DecodeError> TextArray::separator_failure(bool after_comma) {
  Reader& r = *reader_;
  if (r.index_ == r.size_) return r.peek_error(after_comma ? kEofValue : kEofList);
  if (r.data_[r.index_] == ']') return r.peek_error(kTrailingComma);
  return r.peek_error(kExpectedListCommaOrEnd);
}

Failure<DecodeError> TextObject::key_failure(bool after_comma) {
  Reader& r = *reader_;
  if (r.index_ == r.size_) return r.peek_error(after_comma ? kEofValue : kEofObject);
  if (after_comma && r.data_[r.index_] == '}') return r.peek_error(kTrailingComma);
  if (!after_comma && !first_) return r.peek_error(kExpectedObjectCommaOrEnd);
  return r.peek_error(kKeyMustBeString);
}

Failure<DecodeError> Reader::peek_error(std::string_view message) { return fail_at(peek_offset(), message); }

Failure<DecodeError> Reader::here(Failure<DecodeError> failure) {
  if (!error_offset_) error_offset_ = index_;
  return failure;
}

Error Reader::locate(DecodeError error) const {
  return located(error.message, text(), error_offset_ ? *error_offset_ : index_);
}

std::optional<unsigned char> Reader::peek_byte() {
  skip_whitespace();
  if (index_ == size_) return std::nullopt;
  return static_cast<unsigned char>(data_[index_]);
}

Status Reader::parse_object_colon() {
  skip_whitespace();
  if (index_ == size_) return peek_error(kEofObject);
  if (data_[index_] != ':') return peek_error(kExpectedColon);
  ++index_;
  return {};
}

Status Reader::end() {
  skip_whitespace();
  if (index_ < size_) return peek_error(kTrailingCharacters);
  return {};
}

Status Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ == size_) return error(kEofValue);
    if (data_[index_++] != expected) return error(kExpectedIdent);
  }
  return {};
}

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

namespace {

static_assert(std::endian::native == std::endian::little, "the string scan reads words little-endian");

// The first byte at or after `p` (before `end`) that ends a plain run of
// string bytes; ORs every byte passed over into `high`. Eight bytes at a
// time: a word holds such a byte when one of its bytes is '"' or '\\' or
// below 0x20.

inline __attribute__((always_inline)) const char* scan_plain(const char* p, const char* end, std::uint64_t& high) {
#if defined(__SSE2__)
  // Sixteen bytes at a time.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control);  // bytes <= 0x1F
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), below);
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (stops != 0) {
      const int before = __builtin_ctz(stops);
      if ((highs & ((1u << before) - 1)) != 0) high |= 0x80;
      return p + before;
    }
    if (highs != 0) high |= 0x80;
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t quote_bits = word ^ (kOnes * '"');
    const std::uint64_t backslash_bits = word ^ (kOnes * '\\');
    const std::uint64_t stops = (((quote_bits - kOnes) & ~quote_bits) | ((backslash_bits - kOnes) & ~backslash_bits) |
                                 ((word - kOnes * 0x20) & ~word)) &
                                kHighs;
    if (stops != 0) {
      // The lowest flag marks the first stop (a borrow only ever flags
      // bytes above a real one).
      const int before = __builtin_ctzll(stops) / 8;
      if (before > 0) high |= word & (~0ULL >> (64 - 8 * before));
      return p + before;
    }
    high |= word;
    p += 8;
  }
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) {
    high |= static_cast<unsigned char>(*p);
    ++p;
  }
  return p;
}

}  // namespace

Status Reader::parse_string(std::string_view& out) {
  const std::size_t start = index_;
  std::uint64_t high = 0;  // the raw bytes ORed together
  index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
  if (index_ < size_ && data_[index_] == '"') {
    out = std::string_view(data_ + start, index_ - start);
    ++index_;
    if ((high & 0x8080808080808080ULL) != 0 && !utf8::valid(out)) return error(kInvalidCodePoint);
    return {};
  }
  return parse_escaped_string(start, high, out);
}

// A string with escapes (or a fault): built up in the scratch space.
Status Reader::parse_escaped_string(std::size_t start, std::uint64_t high, std::string_view& out) {
  bool copied = false;
  for (;;) {
    if (index_ == size_) return error(kEofString);
    const char c = data_[index_];
    if (c == '"') {
      if (copied) {
        scratch_.append(data_ + start, index_ - start);
        out = scratch_;
      } else {
        out = std::string_view(data_ + start, index_ - start);
      }
      ++index_;
      if ((high & 0x8080808080808080ULL) != 0 && !utf8::valid(out)) return error(kInvalidCodePoint);
      return {};
    }
    if (c != '\\') {
      ++index_;
      return error(kControlCharacter);
    }
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    scratch_.append(data_ + start, index_ - start);
    ++index_;
    QV_TRY(parse_escape());
    start = index_;
    index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
  }
}

Status Reader::parse_escape() {
  if (index_ == size_) return error(kEofString);
  switch (data_[index_++]) {
    case '"': scratch_ += '"'; return {};
    case '\\': scratch_ += '\\'; return {};
    case '/': scratch_ += '/'; return {};
    case 'b': scratch_ += '\b'; return {};
    case 'f': scratch_ += '\f'; return {};
    case 'n': scratch_ += '\n'; return {};
    case 'r': scratch_ += '\r'; return {};
    case 't': scratch_ += '\t'; return {};
    case 'u': return parse_unicode_escape();
    default: return error(kInvalidEscape);
  }
}

Decoded<std::uint16_t> Reader::decode_hex_escape() {
  if (size_ - index_ < 4) {
    index_ = size_;
    return error(kEofString);
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(data_[index_ + i]));
    valid = valid && digit >= 0;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  index_ += 4;
  if (!valid) return error(kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

Status Reader::parse_unicode_escape() {
  QV_TRY_ASSIGN(const std::uint32_t first, decode_hex_escape());
  if (first >= 0xDC00 && first <= 0xDFFF) return error(kLoneSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    utf8::append(scratch_, first);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (index_ == size_) return error(kEofString);
  if (data_[index_++] != '\\') return error(kEndOfHexEscape);
  if (index_ == size_) return error(kEofString);
  if (data_[index_++] != 'u') return error(kEndOfHexEscape);
  QV_TRY_ASSIGN(const std::uint32_t second, decode_hex_escape());
  if (second < 0xDC00 || second > 0xDFFF) return error(kLoneSurrogate);
  utf8::append(scratch_, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
  return {};
}

Failure<DecodeError> Reader::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind.ok()) return fail(std::move(kind).error());
  switch (*kind) {
    case Kind::Null: {
      QV_TRY(take_null());
      return here(decode::invalid_type(unit_null_ ? Found::unit() : Found::null(), expected));
    }
    case Kind::Bool: {
      QV_TRY_ASSIGN(const bool value, take_bool());
      return here(decode::invalid_type(Found::boolean(value), expected));
    }
    case Kind::Number: {
      QV_TRY_ASSIGN(const Number number, take_number());
      return here(decode::invalid_type(number.found(), expected));
    }
    case Kind::String: {
      QV_TRY_ASSIGN(const std::string_view text, take_string());
      return here(decode::invalid_type(Found::string(text), expected));
    }
    case Kind::Array: return here(decode::invalid_type(Found::sequence(), expected));
    case Kind::Object: return here(decode::invalid_type(Found::map(), expected));
  }
  return here(decode::invalid_type(Found::null(), expected));
}

Failure<DecodeError> Reader::invalid_type_any(std::string_view expected) {
  auto kind = peek();
  if (!kind.ok()) return fail(std::move(kind).error());
  if (*kind == Kind::Array) {
    QV_TRY_ASSIGN(TextArray array, begin_array());
    return fail(array.end(decode::invalid_type(Found::sequence(), expected)).error());
  }
  if (*kind == Kind::Object) {
    QV_TRY_ASSIGN(TextObject object, begin_object());
    return fail(object.end(decode::invalid_type(Found::map(), expected)).error());
  }
  return invalid_type(expected);
}

// ---- Skipping

Status Reader::skip_value() {
  QV_TRY(settle());
  skip_stack_.clear();
  for (;;) {
    skip_whitespace();
    if (index_ == size_) return peek_error(kEofValue);
    char frame = 0;
    switch (data_[index_]) {
      case 'n':
        ++index_;
        QV_TRY(parse_ident("ull"));
        break;
      case 't':
        ++index_;
        QV_TRY(parse_ident("rue"));
        break;
      case 'f':
        ++index_;
        QV_TRY(parse_ident("alse"));
        break;
      case '-':
        ++index_;
        QV_TRY(ignore_integer());
        break;
      case '"':
        ++index_;
        QV_TRY(ignore_string());
        break;
      case '[':
      case '{':
        frame = data_[index_++];
        skip_stack_.push_back(frame);
        break;
      default:
        if (!starts_number(data_[index_])) return peek_error(kExpectedValue);
        QV_TRY(ignore_integer());
        break;
    }
    bool accept_comma = frame == 0;
    if (frame == 0) {
      if (skip_stack_.empty()) return {};
      frame = skip_stack_.back();
    }
    for (;;) {
      skip_whitespace();
      if (index_ == size_) return peek_error(frame == '[' ? kEofList : kEofObject);
      const char c = data_[index_];
      if (c == ',' && accept_comma) {
        ++index_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++index_;
        skip_stack_.pop_back();
        if (skip_stack_.empty()) return {};
        frame = skip_stack_.back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      break;
    }
    if (frame == '{') {
      skip_whitespace();
      if (index_ == size_) return peek_error(kEofObject);
      if (data_[index_] != '"') return peek_error(kKeyMustBeString);
      ++index_;
      QV_TRY(ignore_string());
      skip_whitespace();
      if (index_ == size_) return peek_error(kEofObject);
      if (data_[index_] != ':') return peek_error(kExpectedColon);
      ++index_;
    }
  }
}

Status Reader::ignore_string() {
  for (;;) {
    std::uint64_t high = 0;
    index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
    if (index_ == size_) return error(kEofString);
    const char c = data_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return error(kControlCharacter);
    ++index_;
    QV_TRY(ignore_escape());
  }
}

Status Reader::ignore_escape() {
  if (index_ == size_) return error(kEofString);
  switch (data_[index_++]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return {};
    case 'u': {
      // Any four hex digits: a skipped string is never used as text.
      QV_TRY(decode_hex_escape());
      return {};
    }
    default: return error(kInvalidEscape);
  }
}

Status Reader::ignore_integer() {
  const unsigned char first = index_ < size_ ? static_cast<unsigned char>(data_[index_++]) : 0;
  if (first == '0') {
    if (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  } else {
    return error(kInvalidNumber);
  }
  if (index_ < size_) {
    if (data_[index_] == '.') return ignore_decimal();
    if (data_[index_] == 'e' || data_[index_] == 'E') return ignore_exponent();
  }
  return {};
}

Status Reader::ignore_decimal() {
  ++index_;
  const std::size_t digits = index_;
  while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  if (index_ == digits) return peek_error(kInvalidNumber);
  if (index_ < size_ && (data_[index_] == 'e' || data_[index_] == 'E')) return ignore_exponent();
  return {};
}

Status Reader::ignore_exponent() {
  ++index_;
  if (index_ < size_ && (data_[index_] == '+' || data_[index_] == '-')) ++index_;
  const unsigned char first = index_ < size_ ? static_cast<unsigned char>(data_[index_++]) : 0;
  if (!is_digit(first)) return error(kInvalidNumber);
  while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  return {};
}

// ---- Arrays and objects

Status TextArray::end(Status status) {
  Reader& r = *reader_;
  r.skip_whitespace();
  if (!status.ok()) {
    // Step past the closing bracket, or past a comma, when that is what
    // follows, and place the failure there.
    if (r.index_ < r.size_ && r.data_[r.index_] == ']') {
      ++r.index_;
    } else if (r.index_ < r.size_ && r.data_[r.index_] == ',') {
      ++r.index_;
      r.skip_whitespace();
    }
    r.leave();
    return r.here(fail(std::move(status).error()));
  }
  if (r.index_ == r.size_) return r.peek_error(kEofList);
  const char c = r.data_[r.index_];
  if (c == ']') {
    ++r.index_;
    r.leave();
    return {};
  }
  if (c == ',') {
    ++r.index_;
    r.skip_whitespace();
    if (r.index_ < r.size_ && r.data_[r.index_] == ']') return r.peek_error(kTrailingComma);
  }
  return r.peek_error(kTrailingCharacters);
}

Status TextObject::end(Status status) {
  Reader& r = *reader_;
  r.pending_colon_ = false;
  r.skip_whitespace();
  if (!status.ok()) {
    if (r.index_ < r.size_ && r.data_[r.index_] == '}') ++r.index_;
    r.leave();
    return r.here(fail(std::move(status).error()));
  }
  if (r.index_ == r.size_) return r.peek_error(kEofObject);
  const char c = r.data_[r.index_];
  if (c == '}') {
    ++r.index_;
    r.leave();
    return {};
  }
  return r.peek_error(c == ',' ? kTrailingComma : kTrailingCharacters);
}

}  // namespace quorvane::json
