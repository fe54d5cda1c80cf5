/*
 * Builds and reads a flat token tape. append walks one JSON value through the reader's inline
 * calls. It pushes one token per scalar or key, and one header token per container, which is
 * patched with its count and end index once the container's contents are on the tape. push_string
 * borrows text that lies in the source and copies any other text into the arena. open_object,
 * add_key and close_object assemble an object member by member, and close_object recounts its
 * members by stepping over the values. TapeValue turns a token into its message description, and
 * TapeArray and TapeObject check at the end that every element was read.
 */
#include "models/json/tape.hpp"

#include <fmt/format.h>

#include "models/json/reader.hpp"

namespace quorvane::json {

using decode::Decoded;
using decode::DecodeError;
using decode::Found;
using decode::Status;

// Both containers keep their capacity, so the next message reuses the memory.
void Tape::clear() {
  tokens_.clear();
  arena_.clear();
}

TapeValue Tape::at(std::uint32_t index) const { return TapeValue(*this, index); }

// The first growth reserves 256 tokens and each later one doubles the size: 256, then 512, then
// 1024.
void Tape::grow() { tokens_.reserve(tokens_.empty() ? 256 : 2 * tokens_.size()); }

void Tape::push_string(std::string_view text, std::string_view source) {
  // Text that lies wholly within `source` is kept as a pointer. Any other text is copied, so it
  // stays readable after the memory it came from changes.
  const bool borrowed = text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size();
  Token& token = push(Type::String);
  token.size = text.size();
  if (borrowed) {
    token.text = text.data();
  } else {
    token.in_arena = true;
    // An offset is stored instead of a pointer because later appends may reallocate arena_.
    token.arena = arena_.size();
    arena_.append(text);
  }
}

Decoded<TapeValue> Tape::read(Reader& reader) {
  // The value's own token is the first one append pushes, so its index is taken before appending.
  const auto index = static_cast<std::uint32_t>(tokens_.size());
  QV_TRY(append(reader));
  return TapeValue(*this, index);
}

// Recursion is bounded by the reader's depth allowance. The reader's
// inline calls are used directly: this runs for every buffered value.
Status Tape::append(Reader& reader) {
  QV_TRY(reader.settle());
  reader.skip_whitespace();
  if (reader.index_ == reader.size_) return reader.peek_failure();
  switch (reader.data_[reader.index_]) {
    case 'n':
      QV_TRY(reader.take_null());
      push(Type::Null);
      return {};
    case 't':
    case 'f': {
      QV_TRY_ASSIGN(const bool value, reader.take_bool());
      push(value ? Type::True : Type::False);
      return {};
    }
    case '"': {
      std::string_view text;
      QV_TRY(reader.take_string(text));
      push_string(text, reader.text());
      return {};
    }
    case '[': {
      QV_TRY(reader.enter());
      ++reader.index_;
      TextArray elements(reader);
      // The header is patched by index, not by reference, because later pushes may reallocate
      // tokens_.
      const auto at = static_cast<std::uint32_t>(tokens_.size());
      push(Type::Array);
      // The lambda gathers the loop's outcome into one status and hands it to elements.end.
      Status status = [&]() -> Status {
        for (;;) {
          QV_TRY_ASSIGN(const bool more, elements.next_element());
          if (!more) return {};
          QV_TRY(append(reader));
        }
      }();
      QV_TRY(elements.end(std::move(status)));
      // `end` is the index after the container's last token, which lets next() step over the whole
      // container. For example, [1,[2]] gives tokens Array, 1, Array, 2, and both containers get
      // end 4; the outer one has size 2.
      tokens_[at].size = elements.count();
      tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
      return {};
    }
    case '{': {
      QV_TRY(reader.enter());
      ++reader.index_;
      TextObject members(reader);
      const auto at = static_cast<std::uint32_t>(tokens_.size());
      push(Type::Object);
      Status status = [&]() -> Status {
        std::string_view key;
        for (;;) {
          QV_TRY_ASSIGN(const bool more, members.next_key(key));
          if (!more) return {};
          // Each member is stored as its key's string token followed directly by its value's
          // tokens.
          push_string(key, reader.text());
          QV_TRY(append(reader));
        }
      }();
      QV_TRY(members.end(std::move(status)));
      tokens_[at].size = members.count();
      tokens_[at].end = static_cast<std::uint32_t>(tokens_.size());
      return {};
    }
    default: {
      if (!Reader::starts_number(reader.data_[reader.index_])) return reader.peek_failure();
      Number number;
      QV_TRY(reader.take_number(number));
      switch (number.type) {
        case Number::Type::Unsigned: push(Type::Unsigned).u = number.u; break;
        case Number::Type::Signed: push(Type::Signed).i = number.i; break;
        case Number::Type::Float: push(Type::Float).f = number.f; break;
      }
      return {};
    }
  }
}

std::uint32_t Tape::open_object() {
  push(Type::Object);
  return static_cast<std::uint32_t>(tokens_.size() - 1);
}

void Tape::add_key(std::string_view key, std::string_view source) { push_string(key, source); }

TapeValue Tape::close_object(std::uint32_t object) {
  std::uint64_t members = 0;
  // `i` is each key in turn. The value sits at i+1, and next(i+1) steps past the value to the
  // following key. For example, with key 6, an array at 7 ending at 10, key 10 and a scalar at 11,
  // the loop counts 2 members.
  for (std::uint32_t i = object + 1; i < tokens_.size(); i = next(i + 1)) ++members;
  tokens_[object].size = members;
  tokens_[object].end = static_cast<std::uint32_t>(tokens_.size());
  return TapeValue(*this, object);
}

// ---- TapeValue

Found TapeValue::found() const {
  const Tape::Token& t = token();
  switch (t.type) {
    // with_unit_null() makes null read as "unit value" in messages.
    case Tape::Type::Null: return unit_null_ ? Found::unit() : Found::null();
    case Tape::Type::False: return Found::boolean(false);
    case Tape::Type::True: return Found::boolean(true);
    case Tape::Type::Unsigned: return Found::unsigned_integer(t.u);
    case Tape::Type::Signed: return Found::signed_integer(t.i);
    case Tape::Type::Float: return Found::floating(t.f);
    case Tape::Type::String: return Found::string(tape_->string_at(index_), kQuotedBytes);
    case Tape::Type::Array: return Found::sequence();
    case Tape::Type::Object: return Found::map();
  }
  return Found::null();
}

Failure<DecodeError> TapeValue::invalid_type(std::string_view expected) const {
  return decode::invalid_type(found(), expected);
}

// ---- TapeArray, TapeObject

Status TapeArray::end(Status status) const {
  // Failures pass through unchanged. On success, the array fails only if fewer elements were read
  // than it holds; for example, size 3 with 1 read gives "invalid length 3, expected 1 element in
  // sequence".
  if (!status.ok() || count_ == size_) return status;
  const std::string expected =
      count_ == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", count_);
  return decode::invalid_length(size_, expected);
}

Status TapeObject::end(Status status) const {
  // Same check as for arrays, worded for maps.
  if (!status.ok() || count_ == size_) return status;
  const std::string expected =
      count_ == 1 ? std::string("1 element in map") : fmt::format("{} elements in map", count_);
  return decode::invalid_length(size_, expected);
}

}  // namespace quorvane::json
