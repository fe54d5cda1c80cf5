#pragma once
// The configuration file's records. Member initialisers are the per-key
// defaults of a present section.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"
#include "agents/common/src/rabbitmq/known_exchanges.hpp"

namespace quorvane::config {

inline std::string default_agent_id() { return "quorvane-1"; }
inline std::string default_log_level() { return "info"; }
// The back end's exchange of evaluated alerts, taken from the whitelist.
inline constexpr std::string_view kDefaultAlertsExchange = rabbitmq::kEvaluatedAlertsExchange;
inline std::string default_alerts_exchange() { return std::string(kDefaultAlertsExchange); }
inline std::string default_min_tier() { return "C"; }

enum class DisplayMode : std::uint8_t {
  Compact,   // one line per alert
  Standard,  // two lines per alert
};

struct AgentConfig {
  std::string id = default_agent_id();
  std::string log_level = default_log_level();

  friend bool operator==(const AgentConfig&, const AgentConfig&) = default;
};

struct ConnectionConfig {
  std::optional<std::string> websocket_url;
  std::optional<std::string> quic_url;
  std::optional<std::string> protocol;
  std::optional<std::string> api_key;

  friend bool operator==(const ConnectionConfig&, const ConnectionConfig&) = default;
};

struct RabbitMQConfig {
  std::string url;
  std::string alerts_exchange = default_alerts_exchange();
  std::uint16_t prefetch_count = 10;

  friend bool operator==(const RabbitMQConfig&, const RabbitMQConfig&) = default;
};

struct DisplayConfig {
  std::size_t max_alerts = 1000;
  std::string min_tier = default_min_tier();
  bool audio_alerts = true;
  std::uint64_t update_interval_ms = 500;
  std::size_t display_lines = 3;
  DisplayMode display_mode = DisplayMode::Standard;
  bool always_on_top = false;

  friend bool operator==(const DisplayConfig&, const DisplayConfig&) = default;
};

// A missing [connection] or [rabbitmq] section takes the per-key defaults,
// the same as an empty one; [agent] and [display] are required.
struct Config {
  AgentConfig agent;
  ConnectionConfig connection;
  RabbitMQConfig rabbitmq;
  DisplayConfig display;

  // Reads and decodes the TOML file at `path`. The error reads "Failed to
  // read config: {path}" over the OS error or "stream did not contain valid
  // UTF-8", or "Failed to parse config: {path}" over the TOML reader's or
  // the decoder's message framed at its place in the file. (Defined with
  // the rest of the loading, in config_load.cpp.)
  static AppResult<Config> load(std::string_view path);

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace quorvane::config
