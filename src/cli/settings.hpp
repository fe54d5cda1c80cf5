#pragma once
// The effective settings: how the command line and the configuration file
// combine. Start-up merges in two steps: merge_options right after the
// file is loaded (then check_bounds), resolve_connection once logging is
// set up; the display takes its own settings from the merged file
// (display_settings).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"
#include "models/quality_tier.hpp"
#include "src/cli/args.hpp"
#include "src/display/display_settings.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::cli {

// Step 1: the options for the broker URL, the minimum tier, the display
// lines and standard mode replace the file's values when given.
void merge_options(const Args& args, config::Config& config);

// What the display and the refresh timer can take. Checked after step 1,
// so `--lines` is covered too.
inline constexpr std::size_t kMaxAlertsLimit = 100000;
inline constexpr std::size_t kDisplayLinesLimit = 1000;
inline constexpr std::uint64_t kMinUpdateIntervalMs = 1;

// "max_alerts must be at most 100000 (got 200000)" and the like, for the
// first setting out of bounds.
AppResult<void> check_bounds(const config::Config& config);

// The refresh period of `display.update_interval_ms`, saturated at the
// largest duration instead of overflowing; add it to a time point with
// saturation too (asio's timers do).
std::chrono::nanoseconds update_interval(const config::Config& config);

// The connection values of step 2.
struct EffectiveConnection {
  // Carries the API key in its query when a non-empty key applies.
  std::optional<std::string> websocket_url;
  // Unchanged: an empty key still counts as present.
  std::optional<std::string> api_key;
  std::string protocol;
  std::string quic_url;

  friend bool operator==(const EffectiveConnection&, const EffectiveConnection&) = default;
};

// Step 2: the WebSocket URL and the API key from the option, else the
// file; the protocol and the QUIC URL from the file, else the option. The
// Config keeps its values.
EffectiveConnection resolve_connection(const Args& args, const config::Config& config);

// Every byte outside RFC 3986's unreserved characters as "%XX".
std::string percent_encode(std::string_view text);

// The display's tier filter from `display.min_tier`: the worst tier shown.
QualityTier parse_min_tier(const config::Config& config);

// The five `[display]` settings the display reads, after step 1, the tier
// filter through parse_min_tier; `update_interval_ms` and `always_on_top`
// are not among them.
display::DisplaySettings display_settings(const config::Config& config);

}  // namespace quorvane::cli
