#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

// The part of the trading day an evaluated alert was raised in.
class TradingSession {
 public:
  enum Value : std::uint8_t { Premarket, Regular, Afterhours, Unknown };
  static constexpr std::size_t kCount = 4;
  static constexpr std::array<std::string_view, kCount> kNames = {"premarket", "regular", "afterhours", "unknown"};

  constexpr TradingSession() = default;
  constexpr TradingSession(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return kNames[value_]; }

 private:
  Value value_ = Premarket;
};

}  // namespace quorvane
