/*
 * Declares the three kinds of advice on an alert, numbered 0 to 2, with their serialised names in
 * the same order.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "models/feed_enum.hpp"

namespace quorvane {

struct TradeRecommendationNames {
  enum Value : std::uint8_t { TAKE, CAUTION, PASS };
  static constexpr auto kNames = std::to_array<std::string_view>({"TAKE", "CAUTION", "PASS"});
  // Compilation fails if a value is added without its name.
  static_assert(kNames.size() == PASS + 1);
};

// The back end's advice on an alert.
class TradeRecommendation : public FeedEnum<TradeRecommendation, TradeRecommendationNames> {
 public:
  using FeedEnum::FeedEnum;
};

}  // namespace quorvane
