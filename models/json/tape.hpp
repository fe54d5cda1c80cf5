#pragma once
// Buffered content: JSON values read whole into memory because the rule
// that decodes them is chosen later (the envelope's "data" before its
// "type"; the members of an alert row). The values lie on a flat tape of
// tokens in text order, an array or object followed by its elements or its
// (key, value) pairs, each container knowing where it ends, so a value is
// passed over in one step. Objects keep every member in arrival order,
// repeated keys included; numbers keep their kind. Strings without escapes
// stay views into the source text, which must outlive the tape's use.
//
// A tape is cleared and reused from message to message. Decoders read it
// through json::TapeValue, which answers the calls json::Reader answers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/decode/decode_error.hpp"
#include "models/json/kind.hpp"

namespace quorvane::json {

class Reader;
class TapeValue;

class Tape {
 public:
  // Drops every value; keeps the memory for the next message.
  void clear();
  bool empty() const { return tokens_.empty(); }
  // The memory held for tokens and escaped strings.
  std::size_t capacity_bytes() const { return tokens_.capacity() * sizeof(Token) + arena_.capacity(); }

  // Reads the value at the reader's position whole onto the tape, under the
  // reader's depth allowance and with its messages, and returns it.
  decode::Decoded<TapeValue> read(Reader& reader);

  // Builds an object of members gathered one by one (a decoder's held-back
  // members): open_object(), then per member add_key() and read(), then
  // close_object() with what open_object() returned.
  std::uint32_t open_object();
  // `key` is copied unless it lies in `source`, the text being read.
  void add_key(std::string_view key, std::string_view source);
  TapeValue close_object(std::uint32_t object);

  TapeValue at(std::uint32_t index) const;

 private:
  friend class TapeValue;
  friend class TapeArray;
  friend class TapeObject;

  enum class Type : std::uint8_t { Null, False, True, Unsigned, Signed, Float, String, Array, Object };

  struct Token {
    union {
      std::uint64_t u = 0;
      std::int64_t i;
      double f;
      const char* text;     // a string in the source
      std::uint64_t arena;  // a string in the arena: its offset
    };
    std::uint64_t size = 0;  // string length; number of elements or members
    std::uint32_t end = 0;   // containers: the index after their last token
    Type type = Type::Null;
    bool in_arena = false;
  };

  decode::Status append(Reader& reader);
  Token& push(Type type) {
    if (tokens_.size() == tokens_.capacity()) grow();
    Token& token = tokens_.emplace_back();
    token.type = type;
    return token;
  }
  void grow();
  void push_string(std::string_view text, std::string_view source);
  std::uint32_t next(std::uint32_t index) const {
    const Token& token = tokens_[index];
    return token.type == Type::Array || token.type == Type::Object ? token.end : index + 1;
  }
  std::string_view string_at(std::uint32_t index) const {
    const Token& token = tokens_[index];
    return token.in_arena ? std::string_view(arena_.data() + token.arena, token.size)
                          : std::string_view(token.text, token.size);
  }

  // A tape of more than 2^32 tokens would need some 100 GiB.
  std::vector<Token> tokens_;
  std::string arena_;
};

class TapeArray;
class TapeObject;

// One value on a tape.
class TapeValue {
 public:
  static constexpr bool kBuffered = true;

  TapeValue() = default;
  TapeValue(const Tape& tape, std::uint32_t index) : tape_(&tape), index_(index) {}

  Kind kind() const {
    switch (token().type) {
      case Tape::Type::Null: return Kind::Null;
      case Tape::Type::False:
      case Tape::Type::True: return Kind::Bool;
      case Tape::Type::Unsigned:
      case Tape::Type::Signed:
      case Tape::Type::Float: return Kind::Number;
      case Tape::Type::String: return Kind::String;
      case Tape::Type::Array: return Kind::Array;
      case Tape::Type::Object: break;
    }
    return Kind::Object;
  }
  // The size of a container: its elements or members.
  std::size_t size() const { return token().size; }
  std::uint32_t index() const { return index_; }
  // How this value is described in "invalid type" and "invalid value"
  // messages.
  decode::Found found() const;

  // In the descriptions of this value and of every value inside it, null
  // reads "unit value" instead of "null" (for decoders whose messages say
  // so).
  TapeValue with_unit_null() const {
    TapeValue copy = *this;
    copy.unit_null_ = true;
    return copy;
  }

  // ---- The calls of json::Reader's value interface. None of them fails
  // but those that reject the value.
  decode::Decoded<Kind> peek() const { return kind(); }
  decode::Status take_null() const { return {}; }
  decode::Decoded<bool> take_bool() const { return token().type == Tape::Type::True; }
  decode::Status take_number(Number& out) const {
    const Tape::Token& t = token();
    if (t.type == Tape::Type::Float) {
      out = Number::floating(t.f);
    } else if (t.type == Tape::Type::Signed) {
      out = Number::signed_integer(t.i);
    } else {
      out = Number::unsigned_integer(t.u);
    }
    return {};
  }
  decode::Decoded<Number> take_number() const {
    Number number;
    QV_TRY(take_number(number));
    return number;
  }
  decode::Decoded<std::string_view> take_string() const { return tape_->string_at(index_); }
  decode::Status take_string(std::string_view& out) const {
    out = tape_->string_at(index_);
    return {};
  }
  decode::Decoded<TapeArray> begin_array() const;
  decode::Decoded<TapeObject> begin_object() const;
  decode::Status skip_value() const { return {}; }
  Failure<decode::DecodeError> invalid_type(std::string_view expected) const;
  Failure<decode::DecodeError> invalid_type_any(std::string_view expected) const { return invalid_type(expected); }
  Failure<decode::DecodeError> here(Failure<decode::DecodeError> failure) const { return failure; }

  // Direct access, for decoders that look at the value as a whole.
  TapeArray array() const;
  TapeObject object() const;

 private:
  friend class TapeArray;
  friend class TapeObject;

  const Tape::Token& token() const { return tape_->tokens_[index_]; }

  const Tape* tape_ = nullptr;
  std::uint32_t index_ = 0;
  bool unit_null_ = false;
};

// The elements of a buffered array.
class TapeArray {
 public:
  TapeArray(const TapeValue& array)
      : current_(array), next_(array.index_ + 1), size_(static_cast<std::size_t>(array.token().size)) {}

  decode::Decoded<bool> next_element() {
    if (count_ == size_) return false;
    current_.index_ = next_;
    next_ = current_.tape_->next(next_);
    ++count_;
    return true;
  }
  TapeValue& value() { return current_; }
  std::size_t size() const { return size_; }
  std::size_t count() const { return count_; }
  // Ends the array. After success, elements left unread fail with
  // "invalid length {all}, expected {read} elements in sequence".
  decode::Status end(decode::Status status) const;

 private:
  TapeValue current_;
  std::uint32_t next_;
  std::size_t size_;
  std::size_t count_ = 0;
};

// The members of a buffered object, in arrival order.
class TapeObject {
 public:
  TapeObject(const TapeValue& object)
      : current_(object), next_(object.index_ + 1), size_(static_cast<std::size_t>(object.token().size)) {}

  decode::Decoded<bool> next_key(std::string_view& key) {
    if (count_ == size_) return false;
    key = current_.tape_->string_at(next_);
    current_.index_ = next_ + 1;
    next_ = current_.tape_->next(next_ + 1);
    ++count_;
    return true;
  }
  TapeValue& value() { return current_; }
  decode::Status skip_value() const { return {}; }
  std::size_t size() const { return size_; }
  std::size_t count() const { return count_; }
  // After success, members left unread fail with
  // "invalid length {all}, expected {read} elements in map".
  decode::Status end(decode::Status status) const;

 private:
  TapeValue current_;
  std::uint32_t next_;
  std::size_t size_;
  std::size_t count_ = 0;
};

inline decode::Decoded<TapeArray> TapeValue::begin_array() const { return TapeArray(*this); }
inline decode::Decoded<TapeObject> TapeValue::begin_object() const { return TapeObject(*this); }
inline TapeArray TapeValue::array() const { return TapeArray(*this); }
inline TapeObject TapeValue::object() const { return TapeObject(*this); }

}  // namespace quorvane::json
