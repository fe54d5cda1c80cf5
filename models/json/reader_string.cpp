// Reading strings: the plain run straight from the text, escapes resolved
// into the scratch space, UTF-8 checked only when a byte above 0x7F was seen.
#include "models/json/reader.hpp"
#include "models/json/string_scan.hpp"
#include "models/json/syntax_messages.hpp"
#include "models/utf8.hpp"

namespace quorvane::json {

using decode::Decoded;
using decode::Status;

namespace {

// Maps one byte to its hex digit value (0–15), accepting either case, or to -1 if it is not a hex
// digit; for example 'B' gives 11 and 'g' gives -1.
constexpr int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The returned view starts at the index on entry, so index_ must sit just past the opening quote.
// A string without escapes is returned as a view straight into the source text, with no copy.
Status Reader::parse_string(std::string_view& out) {
  const std::size_t start = index_;
  std::uint64_t high = 0;  // the raw bytes ORed together
  // scan_plain stops at the first quote, backslash or byte below 0x20, or at the end of input, and
  // ORs every byte it passes into `high`.
  index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
  if (index_ < size_ && data_[index_] == '"') {
    out = std::string_view(data_ + start, index_ - start);
    ++index_;
    // The mask tests the top bit of each byte in the OR, so an all-ASCII string skips UTF-8
    // validation. The check runs after index_ has moved past the closing quote.
    if ((high & 0x8080808080808080ULL) != 0 && !utf8::valid(out)) return error(kInvalidCodePoint);
    return {};
  }
  // The scan stopped at a backslash, a control byte or the end of input; the escaped path
  // continues from the same `start` and `high`.
  return parse_escaped_string(start, high, out);
}

// A string with escapes (or a fault): built up in the scratch space.
Status Reader::parse_escaped_string(std::size_t start, std::uint64_t high, std::string_view& out) {
  // Tells whether scratch_ has been cleared for this string; until then it may still hold an
  // earlier string's text.
  bool copied = false;
  for (;;) {
    if (index_ == size_) return error(kEofString);
    const char c = data_[index_];
    if (c == '"') {
      if (copied) {
        // The last plain run, after the final escape, is appended before the view is taken. `out`
        // then points into scratch_ and stays valid only until scratch_ is next cleared or
        // changed.
        scratch_.append(data_ + start, index_ - start);
        out = scratch_;
      } else {
        out = std::string_view(data_ + start, index_ - start);
      }
      ++index_;
      if ((high & 0x8080808080808080ULL) != 0 && !utf8::valid(out)) return error(kInvalidCodePoint);
      return {};
    }
    // Every stop byte other than a quote or backslash is a control character; it is consumed
    // before the error is raised.
    if (c != '\\') {
      ++index_;
      return error(kControlCharacter);
    }
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    // Each round copies the plain run before the backslash, steps over the backslash and lets
    // parse_escape append the decoded character. For example, "a\nb" builds "a", then a newline,
    // then "b" at the closing quote.
    scratch_.append(data_ + start, index_ - start);
    ++index_;
    QV_TRY(parse_escape());
    start = index_;
    // `high` keeps accumulating across every plain run of the string, so the UTF-8 check at the
    // quote covers all of them.
    index_ = static_cast<std::size_t>(scan_plain(data_ + index_, data_ + size_, high) - data_);
  }
}

Status Reader::parse_escape() {
  if (index_ == size_) return error(kEofString);
  // Consumes the character after the backslash before dispatching on it, so errors are raised with
  // index_ already past it.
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
  // With fewer than four bytes left, index_ is moved to the end and the string counts as
  // unterminated.
  if (size_ - index_ < 4) {
    index_ = size_;
    return error(kEofString);
  }
  int value = 0;
  bool valid = true;
  // All four digits are read even when one is invalid; an invalid digit counts as 0 and only the
  // flag records the fault. For example, "00e9" gives 0xE9.
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(static_cast<unsigned char>(data_[index_ + i]));
    valid = valid && digit >= 0;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  // The four bytes are consumed before the validity check, so a bad escape is reported past them.
  index_ += 4;
  if (!valid) return error(kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

Status Reader::parse_unicode_escape() {
  QV_TRY_ASSIGN(const std::uint32_t first, decode_hex_escape());
  // A trailing surrogate with no leading one before it fails here.
  if (first >= 0xDC00 && first <= 0xDFFF) return error(kLoneSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    utf8::append(scratch_, first);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  if (index_ == size_) return error(kEofString);
  // A leading surrogate must be followed at once by a backslash and 'u'; any other byte fails with
  // kEndOfHexEscape.
  if (data_[index_++] != '\\') return error(kEndOfHexEscape);
  if (index_ == size_) return error(kEofString);
  if (data_[index_++] != 'u') return error(kEndOfHexEscape);
  QV_TRY_ASSIGN(const std::uint32_t second, decode_hex_escape());
  // A second escape that is not a trailing surrogate leaves the first one unpaired.
  if (second < 0xDC00 || second > 0xDFFF) return error(kLoneSurrogate);
  utf8::append(scratch_, (((first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
  return {};
}
}  // namespace quorvane::json
