#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
  // True when this tier is `minimum` or better.
  constexpr bool at_least(QualityTier minimum) const { return value_ <= minimum.value_; }

 private:
  Value value_ = A;
};

}  // namespace quorvane
