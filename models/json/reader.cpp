#include "models/json/reader.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "models/utf8.hpp"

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

void append_code_point(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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

Status Reader::enter() {
  if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
  return {};
}

Status Reader::end() {
  skip_whitespace();
  if (index_ < size_) return peek_error(kTrailingCharacters);
  return {};
}

Decoded<Kind> Reader::peek() {
  QV_TRY(settle());
  skip_whitespace();
  if (index_ == size_) return peek_error(kEofValue);
  switch (data_[index_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return Kind::Number;
    default: return peek_error(kExpectedValue);
  }
}

Status Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ == size_) return error(kEofValue);
    if (data_[index_++] != expected) return error(kExpectedIdent);
  }
  return {};
}

Status Reader::take_null() {
  ++index_;
  return parse_ident("ull");
}

Decoded<bool> Reader::take_bool() {
  if (data_[index_++] == 't') {
    QV_TRY(parse_ident("rue"));
    return true;
  }
  QV_TRY(parse_ident("alse"));
  return false;
}

Decoded<Number> Reader::take_number() {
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
    while (index_ < size_) {
      const unsigned char c = static_cast<unsigned char>(data_[index_]);
      if (!is_digit(c)) break;
      const std::uint64_t digit = c - '0';
      // Beyond 64 bits the literal is a float.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return parse_float(start, negative);
      significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return error(kInvalidNumber);
  }
  if (index_ < size_) {
    const char c = data_[index_];
    if (c == '.' || c == 'e' || c == 'E') return parse_float(start, negative);
  }
  if (!negative) return Number::unsigned_integer(significand);
  // -0 is the signed integer 0; below i64's minimum the literal is a float.
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (significand <= kMinMagnitude) {
    return Number::signed_integer(significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(significand));
  }
  return parse_float(start, negative);
}

// Reads the rest of a number literal that is not a 64-bit integer (the
// reader stands inside or after its integer digits) and converts the whole
// literal, correctly rounded.
Decoded<Number> Reader::parse_float(std::size_t start, bool negative) {
  while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  bool nonzero = false;
  for (std::size_t i = start; i < index_; ++i) nonzero = nonzero || (data_[i] >= '1' && data_[i] <= '9');
  if (index_ < size_ && data_[index_] == '.') {
    ++index_;
    const std::size_t digits = index_;
    while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) {
      nonzero = nonzero || data_[index_] != '0';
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
        return Number::floating(negative ? -0.0 : 0.0);
      }
      exponent = exponent * 10 + digit;
    }
  }
  const std::string_view literal(data_ + start, index_ - start);
  double value = 0;
  const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (leading_exponent(literal) > 0) return error(kNumberOutOfRange);
    value = negative ? -0.0 : 0.0;
  } else if (std::isinf(value)) {
    return error(kNumberOutOfRange);
  }
  return Number::floating(value);
}

Decoded<std::string_view> Reader::take_string() {
  ++index_;
  return parse_string();
}

Decoded<std::string_view> Reader::parse_string() {
  std::size_t start = index_;
  bool copied = false;
  unsigned char high = 0;  // the high bits of every raw byte
  for (;;) {
    while (index_ < size_) {
      const auto c = static_cast<unsigned char>(data_[index_]);
      if (kStringStop[c]) break;
      high |= c;
      ++index_;
    }
    if (index_ == size_) return error(kEofString);
    const char c = data_[index_];
    if (c == '"') {
      std::string_view result;
      if (copied) {
        scratch_.append(data_ + start, index_ - start);
        result = scratch_;
      } else {
        result = std::string_view(data_ + start, index_ - start);
      }
      ++index_;
      if ((high & 0x80) != 0 && !utf8::valid(result)) return error(kInvalidCodePoint);
      return result;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.clear();
        copied = true;
      }
      scratch_.append(data_ + start, index_ - start);
      ++index_;
      QV_TRY(parse_escape());
      start = index_;
      continue;
    }
    ++index_;
    return error(kControlCharacter);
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
    append_code_point(scratch_, first);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (index_ == size_) return error(kEofString);
  if (data_[index_++] != '\\') return error(kEndOfHexEscape);
  if (index_ == size_) return error(kEofString);
  if (data_[index_++] != 'u') return error(kEndOfHexEscape);
  QV_TRY_ASSIGN(const std::uint32_t second, decode_hex_escape());
  if (second < 0xDC00 || second > 0xDFFF) return error(kLoneSurrogate);
  append_code_point(scratch_, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
  return {};
}

Decoded<TextArray> Reader::begin_array() {
  QV_TRY(enter());
  ++index_;
  return TextArray(*this);
}

Decoded<TextObject> Reader::begin_object() {
  QV_TRY(enter());
  ++index_;
  return TextObject(*this);
}

Failure<DecodeError> Reader::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind.ok()) return fail(std::move(kind).error());
  switch (*kind) {
    case Kind::Null: {
      QV_TRY(take_null());
      return here(decode::invalid_type(Found::null(), expected));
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
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': QV_TRY(ignore_integer()); break;
      case '"':
        ++index_;
        QV_TRY(ignore_string());
        break;
      case '[':
      case '{':
        frame = data_[index_++];
        skip_stack_.push_back(frame);
        break;
      default: return peek_error(kExpectedValue);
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
    while (index_ < size_ && !kStringStop[static_cast<unsigned char>(data_[index_])]) ++index_;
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

Decoded<bool> TextArray::next_element() {
  Reader& r = *reader_;
  r.skip_whitespace();
  if (r.index_ == r.size_) return r.peek_error(kEofList);
  const char c = r.data_[r.index_];
  if (c == ']') return false;
  if (c == ',' && !first_) {
    ++r.index_;
    r.skip_whitespace();
    if (r.index_ == r.size_) return r.peek_error(kEofValue);
    if (r.data_[r.index_] == ']') return r.peek_error(kTrailingComma);
  } else if (first_) {
    first_ = false;
  } else {
    return r.peek_error(kExpectedListCommaOrEnd);
  }
  ++count_;
  return true;
}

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

Decoded<bool> TextObject::next_key(std::string_view& key) {
  Reader& r = *reader_;
  r.pending_colon_ = false;
  r.skip_whitespace();
  if (r.index_ == r.size_) return r.peek_error(kEofObject);
  const char c = r.data_[r.index_];
  if (c == '}') return false;
  if (c == ',' && !first_) {
    ++r.index_;
    r.skip_whitespace();
    if (r.index_ == r.size_) return r.peek_error(kEofValue);
    if (r.data_[r.index_] == '}') return r.peek_error(kTrailingComma);
  } else if (first_) {
    first_ = false;
  } else {
    return r.peek_error(kExpectedObjectCommaOrEnd);
  }
  if (r.data_[r.index_] != '"') return r.peek_error(kKeyMustBeString);
  ++r.index_;
  QV_TRY_ASSIGN(key, r.parse_string());
  r.pending_colon_ = true;
  ++count_;
  return true;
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
