#pragma once
// The feed's enumerations (AlertType, QualityTier, TradeRecommendation):
// one rule of decoding for all three, defined once in feed_enum.cpp.

#include <string_view>

#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/forward.hpp"
#include "models/named_enum.hpp"

namespace quorvane {

template <class Enum, class Names>
class FeedEnum : public NamedEnum<Names> {
 public:
  using NamedEnum<Names>::NamedEnum;

  // The value whose serialised name is exactly `name`, or "unknown variant
  // `{name}`, expected one of ..." with the names in order.
  static decode::Decoded<Enum> from_name(std::string_view name);
  // From buffered content: a string naming the value, or an object whose one
  // member names it and holds null or an empty object. A number is never
  // taken as a position.
  static decode::Decoded<Enum> from_content(const json::TapeValue& content);

  // A member of a record read from buffered content, as from_content.
  friend decode::Status read_value(json::TapeValue& content, Enum& out, decode::AsNatural) {
    QV_TRY_ASSIGN(out, from_content(content));
    return {};
  }
};

}  // namespace quorvane
