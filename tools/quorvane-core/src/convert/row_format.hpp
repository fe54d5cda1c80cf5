#pragma once
// The short texts a display row carries for numbers: volumes, share counts,
// dollar amounts and fixed-point numbers. Every rounding is to the nearest
// value, an exact tie to the even digit (2.5 thousand shares is "2K").

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "models/alert_type.hpp"

namespace quorvane::convert {

// A number with `decimals` digits after the point, as in "{:.2}". Not-a-number
// is written "NaN" and infinities "inf" and "-inf"; a negative value keeps its
// sign even when it rounds to zero ("-0").
struct Fixed {
  double value;
  int decimals;
};

// A traded volume: "1.2M", "999K", "999"; no step above millions.
std::string format_volume(std::int64_t count);
// A share count: "2.5B", "12.3M", "45K", "999".
std::string format_count(std::int64_t count);
// A dollar amount: "$2.5B", "$45M", "$12K", "$999".
std::string format_dollars(double amount);

// How the table names an alert type: a one-letter code and a display name.
struct AlertTypeLabel {
  char32_t code;
  std::string_view display;
};
AlertTypeLabel alert_type_label(AlertType type);

}  // namespace quorvane::convert

template <>
struct fmt::formatter<quorvane::convert::Fixed> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  template <class Context>
  auto format(const quorvane::convert::Fixed& number, Context& ctx) const {
    // fmt would write "nan"; the table has always shown "NaN".
    if (number.value != number.value) return fmt::format_to(ctx.out(), "NaN");
    return fmt::format_to(ctx.out(), "{:.{}f}", number.value, number.decimals);
  }
};
