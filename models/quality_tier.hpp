#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/forward.hpp"

namespace quorvane {

// The grade of an alert, best first: a lower number is a better tier.
class QualityTier {
 public:
  enum Value : std::uint8_t { A, B, C };
  static constexpr std::size_t kCount = 3;
  static constexpr std::array<std::string_view, kCount> kNames = {"A", "B", "C"};

  constexpr QualityTier() = default;
  constexpr QualityTier(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return kNames[value_]; }

  // The two decoders, one rule for the three enumerations of the feed,
  // are defined together in feed_enums.cpp.
  //
  // The value whose serialised name is exactly `name`, or "unknown variant
  // `{name}`, expected one of ..." with the names in order.
  static decode::Decoded<QualityTier> from_name(std::string_view name);
  // From buffered content: a string naming the value, or an object whose one
  // member names it and holds null or an empty object. A number is never
  // taken as a position.
  static decode::Decoded<QualityTier> from_content(const json::TapeValue& content);
  // True when this tier is `minimum` or better.
  constexpr bool at_least(QualityTier minimum) const { return value_ <= minimum.value_; }

 private:
  Value value_ = A;
};

// A QualityTier member of a record read from buffered content.
decode::Status read_value(json::TapeValue& content, QualityTier& out, decode::AsNatural);

}  // namespace quorvane
