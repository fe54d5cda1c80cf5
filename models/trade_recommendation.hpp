#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

class TradeRecommendation {
 public:
  enum Value : std::uint8_t { TAKE, CAUTION, PASS };
  static constexpr std::size_t kCount = 3;
  static constexpr std::array<std::string_view, kCount> kNames = {"TAKE", "CAUTION", "PASS"};

  constexpr TradeRecommendation() = default;
  constexpr TradeRecommendation(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return kNames[value_]; }

 private:
  Value value_ = TAKE;
};

}  // namespace quorvane
