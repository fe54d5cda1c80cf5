#pragma once
// A pull reader over JSON text. Decoders ask for the value they expect and
// the reader answers from the bytes without building a tree, so a record is
// read in one pass. Failures are values: each carries its message, and the
// reader remembers the byte offset where it stood when the failure was
// noticed; line and column are worked out from that offset only when the
// caller asks (locate).
//
// Where an error is placed follows one rule throughout: a malformed byte is
// reported at the byte after the one examined ("peek" position), other
// syntax faults right after what was consumed, and a failure that a decoder
// finds in a well-formed value (a wrong type, a missing field) at the place
// where the reader stands once the value, or the enclosing object or array,
// has been left. A reader serves one decode: after a failure it is not read
// on, and the first place recorded is the one reported.
//
// Its parts: reader.cpp (position, failures, literals, descriptions of a
// rejected value), reader_number.cpp, reader_string.cpp (with the scan in
// string_scan.hpp), reader_skip.cpp, reader_containers.cpp (arrays and
// objects); its failure texts are in syntax_messages.hpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/decode/decode_error.hpp"
#include "models/json/error.hpp"
#include "models/json/kind.hpp"

namespace quorvane::json {

class TextArray;
class TextObject;

class Reader {
 public:
  // Arrays and objects may nest 127 deep: entering one while the allowance
  // stands at 1 fails with "recursion limit exceeded".
  static constexpr int kDepthAllowance = 128;
  static constexpr bool kBuffered = false;

  // Strings are checked to be UTF-8 as they are read into a value (object
  // keys included); strings of skipped values are not looked at.
  explicit Reader(std::string_view text) noexcept;

  // ---- The value that starts at the reader's position. json::TapeValue
  // answers the same calls, so each typed reader is written once.

  // White space skipped, the kind of the value that starts here; fails with
  // "EOF while parsing a value" or "expected value". Calling it again before
  // taking the value is harmless.
  decode::Decoded<Kind> peek();
  // After peek() gave that kind:
  decode::Status take_null();
  decode::Decoded<bool> take_bool();
  decode::Decoded<Number> take_number();
  decode::Status take_number(Number& out);
  // Escapes resolved. The view lies in the text when the string holds no
  // escape, else in the reader's scratch space; it stays valid until the
  // next string is read.
  decode::Decoded<std::string_view> take_string();
  decode::Status take_string(std::string_view& out);
  decode::Decoded<TextArray> begin_array();
  decode::Decoded<TextObject> begin_object();
  // Reads a value well-formed and drops it, with a stack of its own: it may
  // nest to any depth.
  decode::Status skip_value();
  // "invalid type: {found}, expected {expected}" for the value here, which
  // a reader that expects one kind rejects: a scalar is read (a syntax fault
  // in it wins), an array or object is left unread.
  Failure<decode::DecodeError> invalid_type(std::string_view expected);
  // The same for a reader that takes any value and rejects this one: an
  // array or object is entered and left again before the failure is placed.
  Failure<decode::DecodeError> invalid_type_any(std::string_view expected);
  // Places a failure noticed after a value was taken (a number out of the
  // type's range, a string that does not parse) where the reader stands.
  Failure<decode::DecodeError> here(Failure<decode::DecodeError> failure);
  // From here on null reads "unit value" instead of "null" in invalid_type's
  // descriptions (for decoders whose messages say so).
  void describe_null_as_unit() { unit_null_ = true; }

  // ---- Lower level, for decoders with rules of their own.

  // The next byte after white space, not consumed; nullopt at the end.
  std::optional<unsigned char> peek_byte();
  void eat() { ++index_; }
  // Enters the array or object whose bracket is the next byte (not
  // consumed): takes one level of the depth allowance.
  decode::Status enter();
  // Leaves it again (the closing bracket is the caller's).
  void leave() { ++remaining_depth_; }
  // A syntax failure placed at the reader's position / at the next byte.
  Failure<decode::DecodeError> error(std::string_view message);
  Failure<decode::DecodeError> peek_error(std::string_view message);
  // Between a key and its value: white space, then ":".
  decode::Status parse_object_colon();
  // After the whole value: only white space may follow ("trailing
  // characters").
  decode::Status end();

  std::string_view text() const { return {data_, size_}; }
  std::size_t offset() const { return index_; }
  // Where the first failure was placed, if one was.
  std::optional<std::size_t> error_offset() const { return error_offset_; }
  // The failure with its position: the message followed by
  // " at line {} column {}". Unplaced failures are placed where the reader
  // stands.
  Error locate(decode::DecodeError error) const;

 private:
  friend class TextArray;
  friend class TextObject;
  friend class Tape;

  Failure<decode::DecodeError> fail_at(std::size_t offset, std::string_view message,
                                       decode::DecodeError::Kind kind = decode::DecodeError::Kind::Syntax);
  // Slow paths of the inline calls below.
  Failure<decode::DecodeError> peek_failure();
  Failure<decode::DecodeError> depth_failure();
  // "trailing characters" at the next byte: after the whole value, and
  // where a closing bracket was due.
  Failure<decode::DecodeError> trailing_failure();
  std::size_t peek_offset() const { return index_ < size_ ? index_ + 1 : size_; }
  static bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }
  static constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
  void skip_whitespace() {
    std::size_t i = index_;
    while (i < size_) {
      const char c = data_[i];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i;
    }
    index_ = i;
  }
  // The colon after a key is read with the key's value, so that a rule about
  // the key (a duplicate) is met first.
  decode::Status settle() {
    if (!pending_colon_) return {};
    pending_colon_ = false;
    if (index_ < size_ && data_[index_] == ':') {
      ++index_;
      return {};
    }
    return parse_object_colon();
  }

  decode::Status parse_ident(std::string_view rest);
  decode::Status parse_string(std::string_view& out);
  decode::Status parse_escaped_string(std::size_t start, std::uint64_t high, std::string_view& out);
  decode::Status parse_escape();
  decode::Status parse_unicode_escape();
  decode::Decoded<std::uint16_t> decode_hex_escape();
  // The rest of a number literal that is no 64-bit integer; `integer` holds
  // its integer digits when `whole_integer` (they fit 64 bits).
  decode::Status parse_float(std::size_t start, bool negative, std::uint64_t integer, bool whole_integer, Number& out);
  decode::Status ignore_string();
  decode::Status ignore_escape();
  decode::Status ignore_integer();
  decode::Status ignore_decimal();
  decode::Status ignore_exponent();

  const char* data_;
  std::size_t size_;
  std::size_t index_ = 0;
  int remaining_depth_ = kDepthAllowance;
  bool pending_colon_ = false;
  bool unit_null_ = false;
  std::optional<std::size_t> error_offset_;
  std::string scratch_;
  std::vector<char> skip_stack_;
};

// The elements of an array being read from text.
class TextArray {
 public:
  explicit TextArray(Reader& reader) : reader_(&reader) {}

  // True when an element follows (then read it from value()), false at the
  // closing bracket.
  decode::Decoded<bool> next_element();
  Reader& value() { return *reader_; }
  // Number of elements announced so far.
  std::size_t count() const { return count_; }
  // Ends the array. After success, the closing bracket must follow ("trailing
  // characters", "trailing comma"); after a failure the reader steps past
  // what is plainly the end and places the failure there.
  decode::Status end(decode::Status status);

 private:
  Failure<decode::DecodeError> separator_failure(bool after_comma);

  Reader* reader_;
  std::size_t count_ = 0;
  bool first_ = true;
};

// The members of an object being read from text.
class TextObject {
 public:
  explicit TextObject(Reader& reader) : reader_(&reader) {}

  // True with the key (escapes resolved, valid until the next string is
  // read) when a member follows, false at the closing brace. The member's
  // value must then be read from value() or skipped.
  decode::Decoded<bool> next_key(std::string_view& key);
  Reader& value() { return *reader_; }
  decode::Status skip_value() { return reader_->skip_value(); }
  std::size_t count() const { return count_; }
  // As TextArray::end, for the closing brace.
  decode::Status end(decode::Status status);

 private:
  Failure<decode::DecodeError> key_failure(bool after_comma);

  Reader* reader_;
  std::size_t count_ = 0;
  bool first_ = true;
};

// ---- The calls made for every value, inline.

inline decode::Decoded<Kind> Reader::peek() {
  QV_TRY(settle());
  skip_whitespace();
  if (index_ < size_) {
    switch (const char c = data_[index_]) {
      case 'n': return Kind::Null;
      case 't':
      case 'f': return Kind::Bool;
      case '"': return Kind::String;
      case '[': return Kind::Array;
      case '{': return Kind::Object;
      default:
        if (starts_number(c)) return Kind::Number;
        break;
    }
  }
  return peek_failure();
}

inline decode::Status Reader::take_null() {
  if (size_ - index_ >= 4 && data_[index_ + 1] == 'u' && data_[index_ + 2] == 'l' && data_[index_ + 3] == 'l') {
    index_ += 4;
    return {};
  }
  ++index_;
  return parse_ident("ull");
}

inline decode::Decoded<bool> Reader::take_bool() {
  if (data_[index_] == 't') {
    if (size_ - index_ >= 4 && data_[index_ + 1] == 'r' && data_[index_ + 2] == 'u' && data_[index_ + 3] == 'e') {
      index_ += 4;
      return true;
    }
    ++index_;
    QV_TRY(parse_ident("rue"));
    return true;
  }
  ++index_;
  QV_TRY(parse_ident("alse"));
  return false;
}

inline decode::Status Reader::take_string(std::string_view& out) {
  ++index_;
  return parse_string(out);
}

inline decode::Decoded<std::string_view> Reader::take_string() {
  std::string_view text;
  QV_TRY(take_string(text));
  return text;
}

inline decode::Decoded<Number> Reader::take_number() {
  Number number;
  QV_TRY(take_number(number));
  return number;
}

inline decode::Status Reader::enter() {
  if (--remaining_depth_ == 0) return depth_failure();
  return {};
}

inline decode::Decoded<TextArray> Reader::begin_array() {
  QV_TRY(enter());
  ++index_;
  return TextArray(*this);
}

inline decode::Decoded<TextObject> Reader::begin_object() {
  QV_TRY(enter());
  ++index_;
  return TextObject(*this);
}

inline decode::Decoded<bool> TextArray::next_element() {
  Reader& r = *reader_;
  r.skip_whitespace();
  if (r.index_ < r.size_) {
    const char c = r.data_[r.index_];
    if (c == ']') return false;
    if (first_) {
      first_ = false;
      ++count_;
      return true;
    }
    if (c == ',') {
      ++r.index_;
      r.skip_whitespace();
      if (r.index_ < r.size_ && r.data_[r.index_] != ']') {
        ++count_;
        return true;
      }
      return separator_failure(true);
    }
  }
  return separator_failure(false);
}

inline decode::Decoded<bool> TextObject::next_key(std::string_view& key) {
  Reader& r = *reader_;
  r.pending_colon_ = false;
  r.skip_whitespace();
  bool after_comma = false;
  if (r.index_ < r.size_ && r.data_[r.index_] == '}') return false;
  if (!first_ && r.index_ < r.size_ && r.data_[r.index_] == ',') {
    ++r.index_;
    r.skip_whitespace();
    after_comma = true;
  }
  if (r.index_ == r.size_ || r.data_[r.index_] != '"' || (!after_comma && !first_)) return key_failure(after_comma);
  first_ = false;
  ++r.index_;
  QV_TRY(r.parse_string(key));
  r.pending_colon_ = true;
  ++count_;
  return true;
}

}  // namespace quorvane::json
