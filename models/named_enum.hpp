#pragma once
// A closed enumeration with serialised names, numbered from 0 in the order
// of its names; other code relies on that numbering (colour tables are
// indexed by it, tiers are compared by it). `Names` declares both once: an
// unscoped `enum Value` and `kNames`, one name per value in the same order.
// The class takes them over, so `AlertType::HodBreak` and
// `AlertType::kNames` read as if declared in it.

#include <cstddef>
#include <string_view>

namespace quorvane {

template <class Names>
class NamedEnum : public Names {
 public:
  using Value = typename Names::Value;
  static constexpr std::size_t kCount = Names::kNames.size();

  constexpr NamedEnum() = default;
  constexpr NamedEnum(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }
  constexpr std::size_t index() const { return value_; }
  constexpr std::string_view name() const { return Names::kNames[value_]; }

 private:
  Value value_{};
};

}  // namespace quorvane
