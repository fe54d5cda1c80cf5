#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "models/feed_enum.hpp"

namespace quorvane {

struct QualityTierNames {
  enum Value : std::uint8_t { A, B, C };
  static constexpr auto kNames = std::to_array<std::string_view>({"A", "B", "C"});
  static_assert(kNames.size() == C + 1);
};

// The grade of an alert, best first: a lower number is a better tier.
class QualityTier : public FeedEnum<QualityTier, QualityTierNames> {
 public:
  using FeedEnum::FeedEnum;

  // True when this tier is `minimum` or better.
  constexpr bool at_least(QualityTier minimum) const { return index() <= minimum.index(); }
};

}  // namespace quorvane
