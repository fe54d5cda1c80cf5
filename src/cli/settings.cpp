/*
 * Combines the parsed command line with the loaded configuration into the values start-up uses.
 * merge_options writes the given options into the Config, and check_bounds then rejects the first
 * out-of-range display value. update_interval and display_settings read the merged Config.
 * resolve_connection builds a separate EffectiveConnection, using percent_encode for the API key,
 * and leaves the Config unchanged.
 */
#include "src/cli/settings.hpp"

#include <fmt/format.h>

#include <limits>

namespace quorvane::cli {

// Only options that were given overwrite anything, so an absent option keeps the file's value. A
// false `standard` flag leaves the file's mode as it is.
void merge_options(const Args& args, config::Config& config) {
  if (args.rabbitmq_url) config.rabbitmq.url = *args.rabbitmq_url;
  if (args.tier) config.display.min_tier = *args.tier;
  if (args.lines) config.display.display_lines = static_cast<std::size_t>(*args.lines);
  if (args.standard) config.display.display_mode = config::DisplayMode::Standard;
}

// Checks run in a fixed order and only the first failure is reported. An interval of 0 fails the
// minimum of 1.
AppResult<void> check_bounds(const config::Config& config) {
  const config::DisplayConfig& display = config.display;
  if (display.max_alerts > kMaxAlertsLimit) {
    return app_error(fmt::format("max_alerts must be at most {} (got {})", kMaxAlertsLimit, display.max_alerts));
  }
  if (display.update_interval_ms < kMinUpdateIntervalMs) {
    return app_error(fmt::format("update_interval_ms must be at least {} (got {})", kMinUpdateIntervalMs,
                                 display.update_interval_ms));
  }
  if (display.display_lines > kDisplayLinesLimit) {
    return app_error(
        fmt::format("display_lines must be at most {} (got {})", kDisplayLinesLimit, display.display_lines));
  }
  return {};
}

std::chrono::nanoseconds update_interval(const config::Config& config) {
  using std::chrono::nanoseconds;
  // The largest millisecond count whose nanosecond value (times 1,000,000) still fits the
  // representation; anything larger returns nanoseconds::max().
  constexpr auto kLargestMs = static_cast<std::uint64_t>(std::numeric_limits<nanoseconds::rep>::max() / 1000000);
  const std::uint64_t ms = config.display.update_interval_ms;
  if (ms > kLargestMs) return nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      // High nibble, then low nibble: a space (0x20) becomes "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

EffectiveConnection resolve_connection(const Args& args, const config::Config& config) {
  const config::ConnectionConfig& file = config.connection;
  EffectiveConnection effective;
  effective.websocket_url = args.websocket_url ? args.websocket_url : file.websocket_url;
  effective.api_key = args.api_key ? args.api_key : file.api_key;
  // Here the file wins and the option is only the fallback, so the option defaults "ws" and
  // default_quic_url() apply only when the file omits these values.
  effective.protocol = file.protocol ? *file.protocol : args.protocol;
  effective.quic_url = file.quic_url ? *file.quic_url : args.quic_url;

  if (effective.websocket_url && effective.api_key && !effective.api_key->empty()) {
    std::string& url = *effective.websocket_url;
    const char separator = url.find('?') == std::string::npos ? '?' : '&';
    url = fmt::format("{}{}api_key={}", url, separator, percent_encode(*effective.api_key));
  }
  return effective;
}

QualityTier parse_min_tier(const config::Config& config) {
  // Upper-casing first: no character other than "a" and "b" upper-cases to
  // exactly "A" or "B", so these four texts are the only ones that name a
  // tier better than C.
  const std::string& text = config.display.min_tier;
  // Only exact matches count; any other text, including an empty one or one with spaces, falls
  // through to C.
  if (text == "A" || text == "a") return QualityTier::A;
  if (text == "B" || text == "b") return QualityTier::B;
  return QualityTier::C;
}

display::DisplaySettings display_settings(const config::Config& config) {
  const config::DisplayConfig& display = config.display;
  display::DisplaySettings settings;
  settings.max_alerts = display.max_alerts;
  settings.display_lines = display.display_lines;
  settings.audio_alerts = display.audio_alerts;
  settings.display_mode = display.display_mode;
  settings.min_tier = parse_min_tier(config);
  return settings;
}

}  // namespace quorvane::cli
