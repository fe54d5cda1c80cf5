#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/forward.hpp"

namespace quorvane {

// The market event an alert reports. The numbering is relied on: colour
// tables are indexed by it.
class AlertType {
 public:
  enum Value : std::uint8_t {
    HodBreak,
    LodBreak,
    VolumeAcceleration,
    TopReversal,
    BottomReversal,
    Squeeze,
    MicroSqueeze,
    OpenMomentum,
    FadeEntry,
    HodReversal,
    LodBounce,
  };
  static constexpr std::size_t kCount = 11;
  static constexpr std::array<std::string_view, kCount> kNames = {
      "hod_break",     "lod_break",     "volume_acceleration", "top_reversal", "bottom_reversal", "squeeze",
      "micro_squeeze", "open_momentum", "fade_entry",          "hod_reversal", "lod_bounce",
  };

  constexpr AlertType() = default;
  constexpr AlertType(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return kNames[value_]; }

  // The two decoders, one rule for the three enumerations of the feed,
  // are defined together in feed_enums.cpp.
  //
  // The value whose serialised name is exactly `name`, or "unknown variant
  // `{name}`, expected one of ..." with the names in order.
  static decode::Decoded<AlertType> from_name(std::string_view name);
  // From buffered content: a string naming the value, or an object whose one
  // member names it and holds null or an empty object. A number is never
  // taken as a position.
  static decode::Decoded<AlertType> from_content(const json::TapeValue& content);

 private:
  Value value_ = HodBreak;
};

// An AlertType member of a record read from buffered content.
decode::Status read_value(json::TapeValue& content, AlertType& out, decode::AsNatural);

}  // namespace quorvane
