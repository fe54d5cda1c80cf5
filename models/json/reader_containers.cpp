// Arrays and objects read from text: what follows a member, and their end.
#include "models/json/reader.hpp"
#include "models/json/syntax_messages.hpp"

namespace quorvane::json {

using decode::DecodeError;
using decode::Status;

// next_element returns false on a ']' that it meets first, so a ']' seen here always follows a
// comma.
Failure<DecodeError> TextArray::separator_failure(bool after_comma) {
  Reader& r = *reader_;
  if (r.index_ == r.size_) return r.peek_error(after_comma ? kEofValue : kEofList);
  if (r.data_[r.index_] == ']') return r.peek_error(kTrailingComma);
  return r.peek_error(kExpectedListCommaOrEnd);
}

// A string key met without a comma is reported as a missing comma, because that check comes before
// the key check.
Failure<DecodeError> TextObject::key_failure(bool after_comma) {
  Reader& r = *reader_;
  if (r.index_ == r.size_) return r.peek_error(after_comma ? kEofValue : kEofObject);
  if (after_comma && r.data_[r.index_] == '}') return r.peek_error(kTrailingComma);
  if (!after_comma && !first_) return r.peek_error(kExpectedObjectCommaOrEnd);
  return r.peek_error(kKeyMustBeString);
}

Status TextArray::end(Status status) {
  Reader& r = *reader_;
  r.skip_whitespace();
  // The depth level is given back on failure too, so the allowance stays balanced for the caller.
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
  // On success the closing bracket is required. A comma followed by more elements is a
  // trailing-characters failure, placed at the next byte.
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
  return r.trailing_failure();
}

Status TextObject::end(Status status) {
  Reader& r = *reader_;
  // The colon of a key whose value was never read must not be settled later outside this object.
  r.pending_colon_ = false;
  r.skip_whitespace();
  if (!status.ok()) {
    // Unlike arrays, a comma is not stepped past here.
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
  // On success, any comma before the closing brace counts as a trailing comma, whatever follows
  // it.
  if (c == ',') return r.peek_error(kTrailingComma);
  return r.trailing_failure();
}

}  // namespace quorvane::json
