#pragma once
// The members of an object read from text, for a record that claims some
// keys and hands the others on: what it does not claim is read whole onto a
// tape, in text order and with repeated keys, instead of being skipped.
// Use it as the member source of decode::visit_map.

#include <string_view>

#include "models/decode/decode_error.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"

namespace quorvane::json {

class HeldMembers {
 public:
  HeldMembers(TextObject& members, Tape& tape) : members_(&members), tape_(&tape), object_(tape.open_object()) {}

  decode::Decoded<bool> next_key(std::string_view& key) {
    QV_TRY_ASSIGN(const bool more, members_->next_key(key));
    key_ = key;
    return more;
  }
  Reader& value() { return members_->value(); }
  // Holds the current member back (under the reader's depth allowance).
  decode::Status skip_value() {
    Reader& reader = members_->value();
    tape_->add_key(key_, reader.text());
    QV_TRY(tape_->read(reader));
    return {};
  }
  // The members held back, as one object; call once, after the last member.
  TapeValue held() { return tape_->close_object(object_); }

 private:
  TextObject* members_;
  Tape* tape_;
  std::uint32_t object_;
  std::string_view key_;
};

}  // namespace quorvane::json
