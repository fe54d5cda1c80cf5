/*
 * Lists the alert types as an enumeration and, in the same order, the snake-case names they carry
 * in feed text; the static_assert keeps both lists the same length, and AlertType takes both
 * through FeedEnum.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "models/feed_enum.hpp"

namespace quorvane {

struct AlertTypeNames {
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
  // A name's position is its enumerator's value, e.g. "squeeze" sits at index 5, as Squeeze does.
  static constexpr auto kNames = std::to_array<std::string_view>({
      "hod_break",
      "lod_break",
      "volume_acceleration",
      "top_reversal",
      "bottom_reversal",
      "squeeze",
      "micro_squeeze",
      "open_momentum",
      "fade_entry",
      "hod_reversal",
      "lod_bounce",
  });
  static_assert(kNames.size() == LodBounce + 1);
};

// The market event an alert reports.
class AlertType : public FeedEnum<AlertType, AlertTypeNames> {
 public:
  using FeedEnum::FeedEnum;
};

}  // namespace quorvane
