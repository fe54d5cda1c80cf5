// Skipping a value: checked to be well formed, nothing kept.
#include "models/json/reader.hpp"
#include "models/json/string_scan.hpp"
#include "models/json/syntax_messages.hpp"

namespace quorvane::json {

using decode::Status;

// The value is skipped iteratively: each outer pass reads one scalar or one opening bracket. The
// inner loop then consumes commas and closing brackets, and an object's key and colon precede its
// next value.
Status Reader::skip_value() {
  QV_TRY(settle());
  // Open brackets go onto skip_stack_ instead of using remaining_depth_, which is why nesting is
  // unbounded here.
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
      // ignore_integer requires a digit after the minus, so "-" alone fails with "invalid number".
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
    // A comma may follow only a scalar or a closed container. Right after an opening bracket, a
    // comma falls through and is then rejected as "expected value" or "key must be a string".
    bool accept_comma = frame == 0;
    if (frame == 0) {
      // A scalar outside any container is the whole value.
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
      // A bracket must match its frame. After a close, the enclosing frame continues and may take
      // a comma or its own closer.
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++index_;
        skip_stack_.pop_back();
        if (skip_stack_.empty()) return {};
        frame = skip_stack_.back();
        accept_comma = true;
        continue;
      }
      // Inside a container, after a value only a comma or the matching closer may come.
      if (accept_comma) return peek_error(frame == '[' ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      break;
    }
    // In an object, an opening brace that is not closed at once, or a comma, leads to a key string
    // and a colon.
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
    // scan_plain advances past ordinary bytes; its high output is not consulted, so skipped
    // strings are not checked as UTF-8.
    index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
    if (index_ == size_) return error(kEofString);
    const char c = data_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    // A stop that is neither a quote nor a backslash is reported as a control character.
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
  // At the end of the text first is 0, which falls to "invalid number".
  const unsigned char first = index_ < size_ ? static_cast<unsigned char>(data_[index_++]) : 0;
  if (first == '0') {
    // A leading zero followed by another digit is rejected at the byte after that digit.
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
  // A point needs at least one digit, so "1." and "1.e5" fail.
  if (index_ == digits) return peek_error(kInvalidNumber);
  if (index_ < size_ && (data_[index_] == 'e' || data_[index_] == 'E')) return ignore_exponent();
  return {};
}

Status Reader::ignore_exponent() {
  ++index_;
  if (index_ < size_ && (data_[index_] == '+' || data_[index_] == '-')) ++index_;
  const unsigned char first = index_ < size_ ? static_cast<unsigned char>(data_[index_++]) : 0;
  // The exponent needs at least one digit after its optional sign.
  if (!is_digit(first)) return error(kInvalidNumber);
  while (index_ < size_ && is_digit(static_cast<unsigned char>(data_[index_]))) ++index_;
  return {};
}
}  // namespace quorvane::json
