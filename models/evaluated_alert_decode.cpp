// Decoding an evaluated alert. The body's own keys are read straight from
// the text as they come; every other member is held back on a tape, whole,
// and offered first to the enriched level and then, whatever that level
// does not claim, to the base level. So each level meets its failures in
// text order and reports its missing fields only after its last member.

#include <string_view>
#include <utility>
#include <vector>

#include "models/alert_details_decode.hpp"
#include "models/evaluated_alert.hpp"
#include "models/json/held_members.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/json/unit_variant.hpp"
#include "models/json/value_readers.hpp"
#include "models/random_uuid.hpp"

namespace quorvane::decode {

template <class Enum>
concept NamedEnumeration = requires {
  Enum::kNames;
  typename Enum::Value;
};

template <NamedEnumeration Enum>
Status read_value(json::Reader& value, Enum& out, AsUnitVariant) {
  QV_TRY_ASSIGN(const std::size_t index, json::read_unit_variant(value, Enum::kNames));
  out = static_cast<typename Enum::Value>(index);
  return {};
}

template <NamedEnumeration Enum>
Status read_value(json::TapeValue& value, Enum& out, AsUnitVariant) {
  QV_TRY_ASSIGN(const std::size_t index, json::variant_from_content(value, Enum::kNames, json::UnitContent::NullOnly));
  out = static_cast<typename Enum::Value>(index);
  return {};
}

template <NamedEnumeration Enum>
Status read_value(json::TapeValue& value, Enum& out, AsUnitOrEmptyVariant) {
  QV_TRY_ASSIGN(const std::size_t index,
                json::variant_from_content(value, Enum::kNames, json::UnitContent::NullOrEmptyObject));
  out = static_cast<typename Enum::Value>(index);
  return {};
}

}  // namespace quorvane::decode

namespace quorvane {

namespace {

using decode::Decoded;
using decode::Status;

struct HeldPair {
  std::string_view key;
  json::TapeValue value;
};

// The held-back members as the enriched level's member source: what that
// level does not claim is handed on, in order, to the base level.
class HandOn {
 public:
  HandOn(const json::TapeValue& held, std::vector<HeldPair>& handed_on)
      : members_(held.object()), handed_on_(handed_on) {}

  Decoded<bool> next_key(std::string_view& key) {
    QV_TRY_ASSIGN(const bool more, members_.next_key(key));
    key_ = key;
    return more;
  }
  json::TapeValue& value() { return members_.value(); }
  Status skip_value() {
    handed_on_.push_back({key_, members_.value()});
    return {};
  }

 private:
  json::TapeObject members_;
  std::vector<HeldPair>& handed_on_;
  std::string_view key_;
};

// The pairs handed on, as the base level's member source; what it does not
// claim belongs to no level and is dropped.
class HandedOn {
 public:
  explicit HandedOn(const std::vector<HeldPair>& pairs) : pairs_(pairs) {}

  Decoded<bool> next_key(std::string_view& key) {
    if (next_ == pairs_.size()) return false;
    key = pairs_[next_].key;
    current_ = pairs_[next_].value;
    ++next_;
    return true;
  }
  json::TapeValue& value() { return current_; }
  Status skip_value() { return {}; }

 private:
  const std::vector<HeldPair>& pairs_;
  std::size_t next_ = 0;
  json::TapeValue current_;
};

bool has_key(const std::vector<HeldPair>& pairs, std::string_view key) {
  for (const HeldPair& pair : pairs) {
    if (pair.key == key) return true;
  }
  return false;
}

// Kept from body to body on each thread, so that decoding one needs no new
// memory once the first has been decoded.
struct Scratch {
  json::Tape tape;
  std::vector<HeldPair> handed_on;
};

Status decode_body(json::Reader& reader, Scratch& scratch, EvaluatedAlert& alert) {
  static constexpr auto kOwn = EvaluatedAlert::fields();
  static constexpr auto kEnriched = EnrichedAlert::fields();
  static constexpr auto kBase = BaseAlert::fields();

  QV_TRY_ASSIGN(const json::Kind kind, reader.peek());
  if (kind != json::Kind::Object) return reader.invalid_type("struct EvaluatedAlert");
  QV_TRY_ASSIGN(json::TextObject members, reader.begin_object());
  json::HeldMembers own(members, scratch.tape);
  QV_TRY(members.end(decode::visit_map(kOwn, own, alert)));
  const json::TapeValue held = own.held().with_unit_null();

  HandOn enriched(held, scratch.handed_on);
  QV_TRY(decode::visit_map(kEnriched, enriched, alert.enriched));

  HandedOn base(scratch.handed_on);
  QV_TRY(decode::visit_map(kBase, base, alert.enriched.base));
  if (!has_key(scratch.handed_on, "alert_id")) {
    QV_TRY_ASSIGN(alert.enriched.base.alert_id, random_uuid_v4());
  }
  return reader.end();
}

}  // namespace

Result<EvaluatedAlert, EvaluatedAlertError> EvaluatedAlert::from_json(std::string_view body) {
  thread_local Scratch scratch;
  scratch.tape.clear();
  scratch.handed_on.clear();

  json::Reader reader(body);
  reader.describe_null_as_unit();
  // Decoded in place: the record is large enough for a move to show.
  Result<EvaluatedAlert, EvaluatedAlertError> result{EvaluatedAlert{}};
  Status status = decode_body(reader, scratch, result.value());
  if (!status.ok()) {
    decode::DecodeError error = std::move(status).error();
    const json::Position at = json::position_of(body, reader.error_offset().value_or(reader.offset()));
    result = fail(EvaluatedAlertError{error.kind, std::move(error.message), at.line, at.column});
  }
  // A body far above the usual size leaves a tape to match; give it back.
  constexpr std::size_t kLargeBody = std::size_t{64} << 10;
  if (body.size() > kLargeBody) scratch = Scratch();
  return result;
}

}  // namespace quorvane
