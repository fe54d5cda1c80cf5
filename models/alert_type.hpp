#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

 private:
  Value value_ = HodBreak;
};

}  // namespace quorvane
