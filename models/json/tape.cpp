#include "models/json/tape.hpp"

#include <fmt/format.h>

#include "models/json/reader.hpp"

namespace quorvane::json {

using decode::Decoded;
using decode::DecodeError;
using decode::Found;
using decode::Status;

void Tape::clear() {
  tokens_.clear();
  arena_.clear();
}

TapeValue Tape::at(std::uint32_t index) const { return TapeValue(*this, index); }

void Tape::push_string(std::string_view text, std::string_view source) {
  Token token;
  token.type = Type::String;
  token.size = text.size();
  const bool borrowed = text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size();
  if (borrowed) {
    token.text = text.data();
  } else {
    token.in_arena = true;
    token.arena = arena_.size();
    arena_.append(text);
  }
  tokens_.push_back(token);
}

Decoded<TapeValue> Tape::read(Reader& reader) {
  const auto index = static_cast<std::uint32_t>(tokens_.size());
  QV_TRY(append(reader));
  return TapeValue(*this, index);
}

// Recursion is bounded by the reader's depth allowance.
Status Tape::append(Reader& reader) {
  QV_TRY_ASSIGN(const Kind kind, reader.peek());
  Token token;
  switch (kind) {
    case Kind::Null:
      QV_TRY(reader.take_null());
      token.type = Type::Null;
      tokens_.push_back(token);
      return {};
    case Kind::Bool: {
      QV_TRY_ASSIGN(const bool value, reader.take_bool());
      token.type = value ? Type::True : Type::False;
      tokens_.push_back(token);
      return {};
    }
    case Kind::Number: {
      QV_TRY_ASSIGN(const Number number, reader.take_number());
      switch (number.type) {
        case Number::Type::Unsigned:
          token.type = Type::Unsigned;
          token.u = number.u;
          break;
        case Number::Type::Signed:
          token.type = Type::Signed;
          token.i = number.i;
          break;
        case Number::Type::Float:
          token.type = Type::Float;
          token.f = number.f;
          break;
      }
      tokens_.push_back(token);
      return {};
    }
    case Kind::String: {
      QV_TRY_ASSIGN(const std::string_view text, reader.take_string());
      push_string(text, reader.text());
      return {};
    }
    case Kind::Array: {
      QV_TRY_ASSIGN(TextArray elements, reader.begin_array());
      const auto at = static_cast<std::uint32_t>(tokens_.size());
      token.type = Type::Array;
      tokens_.push_back(token);
      Status status = [&]() -> Status {
        for (;;) {
          QV_TRY_ASSIGN(const bool more, elements.next_element());
          if (!more) return {};
          QV_TRY(append(reader));
        }
      }();
      QV_TRY(elements.end(std::move(status)));
      tokens_[at].size = elements.count();
      tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
      return {};
    }
    case Kind::Object: {
      QV_TRY_ASSIGN(TextObject members, reader.begin_object());
      const auto at = static_cast<std::uint32_t>(tokens_.size());
      token.type = Type::Object;
      tokens_.push_back(token);
      Status status = [&]() -> Status {
        std::string_view key;
        for (;;) {
          QV_TRY_ASSIGN(const bool more, members.next_key(key));
          if (!more) return {};
          push_string(key, reader.text());
          QV_TRY(append(reader));
        }
      }();
      QV_TRY(members.end(std::move(status)));
      tokens_[at].size = members.count();
      tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
      return {};
    }
  }
  return {};
}

std::uint32_t Tape::open_object() {
  Token token;
  token.type = Type::Object;
  tokens_.push_back(token);
  return static_cast<std::uint32_t>(tokens_.size() - 1);
}

void Tape::add_key(std::string_view key, std::string_view source) { push_string(key, source); }

TapeValue Tape::close_object(std::uint32_t object) {
  std::uint64_t members = 0;
  for (std::uint32_t i = object + 1; i < tokens_.size(); i = next(i + 1)) ++members;
  tokens_[object].size = members;
  tokens_[object].end = static_cast<std::uint32_t>(tokens_.size());
  return TapeValue(*this, object);
}

// ---- TapeValue

Kind TapeValue::kind() const {
  switch (token().type) {
    case Tape::Type::Null: return Kind::Null;
    case Tape::Type::False:
    case Tape::Type::True: return Kind::Bool;
    case Tape::Type::Unsigned:
    case Tape::Type::Signed:
    case Tape::Type::Float: return Kind::Number;
    case Tape::Type::String: return Kind::String;
    case Tape::Type::Array: return Kind::Array;
    case Tape::Type::Object: return Kind::Object;
  }
  return Kind::Null;
}

Decoded<Number> TapeValue::take_number() const {
  const Tape::Token& t = token();
  switch (t.type) {
    case Tape::Type::Signed: return Number::signed_integer(t.i);
    case Tape::Type::Float: return Number::floating(t.f);
    default: return Number::unsigned_integer(t.u);
  }
}

Found TapeValue::found() const {
  const Tape::Token& t = token();
  switch (t.type) {
    case Tape::Type::Null: return unit_null_ ? Found::unit() : Found::null();
    case Tape::Type::False: return Found::boolean(false);
    case Tape::Type::True: return Found::boolean(true);
    case Tape::Type::Unsigned: return Found::unsigned_integer(t.u);
    case Tape::Type::Signed: return Found::signed_integer(t.i);
    case Tape::Type::Float: return Found::floating(t.f);
    case Tape::Type::String: return Found::string(tape_->string_at(index_));
    case Tape::Type::Array: return Found::sequence();
    case Tape::Type::Object: return Found::map();
  }
  return Found::null();
}

Failure<DecodeError> TapeValue::invalid_type(std::string_view expected) const {
  return decode::invalid_type(found(), expected);
}

Decoded<TapeArray> TapeValue::begin_array() const { return TapeArray(*this); }
Decoded<TapeObject> TapeValue::begin_object() const { return TapeObject(*this); }
TapeArray TapeValue::array() const { return TapeArray(*this); }
TapeObject TapeValue::object() const { return TapeObject(*this); }

// ---- TapeArray, TapeObject

TapeArray::TapeArray(const TapeValue& array)
    : current_(array), next_(array.index_ + 1), size_(static_cast<std::size_t>(array.token().size)) {}

Decoded<bool> TapeArray::next_element() {
  if (count_ == size_) return false;
  current_.index_ = next_;
  next_ = current_.tape_->next(next_);
  ++count_;
  return true;
}

Status TapeArray::end(Status status) const {
  if (!status.ok() || count_ == size_) return status;
  const std::string expected =
      count_ == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", count_);
  return decode::invalid_length(size_, expected);
}

TapeObject::TapeObject(const TapeValue& object)
    : current_(object), next_(object.index_ + 1), size_(static_cast<std::size_t>(object.token().size)) {}

Decoded<bool> TapeObject::next_key(std::string_view& key) {
  if (count_ == size_) return false;
  key = current_.tape_->string_at(next_);
  current_.index_ = next_ + 1;
  next_ = current_.tape_->next(next_ + 1);
  ++count_;
  return true;
}

Status TapeObject::end(Status status) const {
  if (!status.ok() || count_ == size_) return status;
  const std::string expected =
      count_ == 1 ? std::string("1 element in map") : fmt::format("{} elements in map", count_);
  return decode::invalid_length(size_, expected);
}

}  // namespace quorvane::json
