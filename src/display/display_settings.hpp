#pragma once
// What the display reads of the effective settings: the `[display]`
// section as the command line left it, the tier filter already parsed.
// Made once, by cli::display_settings; the defaults live in the
// configuration's records.

#include <cstddef>

#include "models/quality_tier.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::display {

struct DisplaySettings {
  // The store's room: a full store drops its oldest row.
  std::size_t max_alerts = 0;
  // Alerts shown in the table.
  std::size_t display_lines = 0;
  // The bell for a tier-A alert.
  bool audio_alerts = false;
  config::DisplayMode display_mode = config::DisplayMode::Compact;
  // The worst tier shown.
  QualityTier min_tier = QualityTier::C;

  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

}  // namespace quorvane::display
