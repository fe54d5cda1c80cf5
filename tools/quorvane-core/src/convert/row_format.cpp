/*
 * Builds the short number texts and the alert-type labels of display rows, leaving all rounding to
 * the Fixed formatter.
 */
#include "tools/quorvane-core/src/convert/row_format.hpp"

#include <array>

namespace quorvane::convert {

std::string format_volume(std::int64_t count) {
  const auto n = static_cast<double>(count);
  // The step is chosen before rounding: 1,260,000 gives "1.3M" and 45,400 gives "45K". Counts
  // below 1000, negative ones included, are written as plain integers.
  if (count >= 1'000'000) return fmt::format("{}M", Fixed{n / 1e6, 1});
  if (count >= 1000) return fmt::format("{}K", Fixed{n / 1e3, 0});
  return fmt::format("{}", count);
}

std::string format_count(std::int64_t count) {
  if (count >= 1'000'000'000) return fmt::format("{}B", Fixed{static_cast<double>(count) / 1e9, 1});
  return format_volume(count);
}

std::string format_dollars(double amount) {
  if (amount >= 1e9) return fmt::format("${}B", Fixed{amount / 1e9, 1});
  if (amount >= 1e6) return fmt::format("${}M", Fixed{amount / 1e6, 0});
  if (amount >= 1e3) return fmt::format("${}K", Fixed{amount / 1e3, 0});
  return fmt::format("${}", Fixed{amount, 0});
}

AlertTypeLabel alert_type_label(AlertType type) {
  // Position i holds the label of the type whose index() is i, so this list must follow
  // AlertType's order.
  static constexpr std::array<AlertTypeLabel, AlertType::kCount> kLabels = {{
      {U'H', "HOD Break"},
      {U'L', "LOD Break"},
      {U'V', "Volume Accel"},
      {U'T', "Top Reversal"},
      {U'B', "Bottom Reversal"},
      {U'S', "Squeeze"},
      {U'M', "Micro Squeeze"},
      {U'O', "Open Momentum"},
      {U'F', "Fade Entry"},
      {U'R', "HOD Reversal"},
      {U'D', "LOD Bounce"},
  }};
  return kLabels[type.index()];
}

}  // namespace quorvane::convert
