// The reader's core: where it stands, where its failures are placed, the
// literals null, true and false, and the description of a value a decoder
// rejects.
#include "models/json/reader.hpp"

#include "models/json/syntax_messages.hpp"

namespace quorvane::json {

using decode::DecodeError;
using decode::Found;
using decode::Status;

// The text is not copied: the reader keeps a pointer and size into it, so the text must outlive
// the reader and every view it hands out.
Reader::Reader(std::string_view text) noexcept : data_(text.data()), size_(text.size()) {}

// Only the first offset is kept, so a failure that is passed outward and placed again (by here or
// a container's end) still reports where it was first noticed.
Failure<DecodeError> Reader::fail_at(std::size_t offset, std::string_view message, DecodeError::Kind kind) {
  if (!error_offset_) error_offset_ = offset;
  return decode::error(std::string(message), kind);
}

Failure<DecodeError> Reader::error(std::string_view message) { return fail_at(index_, message); }

// Both messages are placed at the byte after the current one, or at the end of the text.
Failure<DecodeError> Reader::peek_failure() { return peek_error(index_ == size_ ? kEofValue : kExpectedValue); }

Failure<DecodeError> Reader::depth_failure() {
  return fail_at(peek_offset(), kRecursionLimit, DecodeError::Kind::DepthLimit);
}

Failure<DecodeError> Reader::trailing_failure() {
  return fail_at(peek_offset(), kTrailingCharacters, DecodeError::Kind::TrailingCharacters);
}

Failure<DecodeError> Reader::peek_error(std::string_view message) { return fail_at(peek_offset(), message); }

// A failure placed earlier, for example by a syntax fault inside a scalar, keeps that offset; only
// an unplaced one takes the current position.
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
  if (index_ < size_) return trailing_failure();
  return {};
}

// The byte is consumed before it is compared, so a mismatch is reported after it. For example,
// "nux" fails at offset 3, and "nul" at the end of the text also fails at 3.
Status Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ == size_) return error(kEofValue);
    if (data_[index_++] != expected) return error(kExpectedIdent);
  }
  return {};
}

// A syntax failure from peek() or from reading the scalar is returned as it is, already placed;
// only the type failure is placed here.
Failure<DecodeError> Reader::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind.ok()) return fail(std::move(kind).error());
  switch (*kind) {
    case Kind::Null: {
      QV_TRY(take_null());
      // Found::unit() replaces Found::null() only after describe_null_as_unit().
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
      return here(decode::invalid_type(Found::string(text, kQuotedBytes), expected));
    }
    // Containers are not consumed, so the failure stands at their opening bracket.
    case Kind::Array: return here(decode::invalid_type(Found::sequence(), expected));
    case Kind::Object: return here(decode::invalid_type(Found::map(), expected));
  }
  // Reached only for a Kind value outside the enum's listed members.
  return here(decode::invalid_type(Found::null(), expected));
}

// The failed status makes end() step past a closing bracket that follows at once. For example, "[
// ]" fails at offset 3, and "[1]" fails at the 1 after white space.
Failure<DecodeError> Reader::invalid_type_any(std::string_view expected) {
  auto kind = peek();
  if (!kind.ok()) return fail(std::move(kind).error());
  if (*kind == Kind::Array) {
    // begin_array can itself fail with the depth limit, and that failure is returned instead.
    QV_TRY_ASSIGN(TextArray array, begin_array());
    return fail(array.end(decode::invalid_type(Found::sequence(), expected)).error());
  }
  if (*kind == Kind::Object) {
    QV_TRY_ASSIGN(TextObject object, begin_object());
    return fail(object.end(decode::invalid_type(Found::map(), expected)).error());
  }
  return invalid_type(expected);
}

}  // namespace quorvane::json
