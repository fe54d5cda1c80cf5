#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "models/named_enum.hpp"

namespace quorvane {

struct TradingSessionNames {
  enum Value : std::uint8_t { Premarket, Regular, Afterhours, Unknown };
  static constexpr auto kNames = std::to_array<std::string_view>({"premarket", "regular", "afterhours", "unknown"});
  static_assert(kNames.size() == Unknown + 1);
};

// The part of the trading day an evaluated alert was raised in.
class TradingSession : public NamedEnum<TradingSessionNames> {
 public:
  using NamedEnum::NamedEnum;
};

}  // namespace quorvane
