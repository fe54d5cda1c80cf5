#pragma once
// The effective settings: how the command line and the configuration file
// combine.

#include "models/quality_tier.hpp"
#include "tools/quorvane-core/src/config.hpp"

namespace quorvane {

// The display's tier filter from `display.min_tier`: the worst tier shown.
QualityTier parse_min_tier(const Config& config);

}  // namespace quorvane
