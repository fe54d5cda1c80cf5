/*
 * Declares the configuration records as plain structs grouped under Config. Each struct has a
 * defaulted equality, so two whole configurations compare member by member.
 */
#pragma once
// The configuration file's records. Member initialisers are the per-key
// defaults of a present section.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

enum class DisplayMode : std::uint8_t {
  Compact,   // one line per alert
  Standard,  // two lines per alert
};

struct AgentConfig {
  std::string id = "quorvane-1";
  std::string log_level = "info";

  friend bool operator==(const AgentConfig&, const AgentConfig&) = default;
};

struct ConnectionConfig {
  // Each connection key is optional and stays empty when absent; none has a default value.
  std::optional<std::string> websocket_url;
  std::optional<std::string> quic_url;
  std::optional<std::string> protocol;
  std::optional<std::string> api_key;

  friend bool operator==(const ConnectionConfig&, const ConnectionConfig&) = default;
};

struct RabbitMQConfig {
  // There is no initialiser, so an absent url stays an empty string.
  std::string url;
  std::string alerts_exchange = "palvorine.alerts.evaluated";
  // At most 65535, since the field is 16 bits wide.
  std::uint16_t prefetch_count = 10;

  friend bool operator==(const RabbitMQConfig&, const RabbitMQConfig&) = default;
};

struct DisplayConfig {
  std::size_t max_alerts = 1000;
  std::string min_tier = "C";
  bool audio_alerts = true;
  std::uint64_t update_interval_ms = 500;
  std::size_t display_lines = 3;
  DisplayMode display_mode = DisplayMode::Standard;
  bool always_on_top = false;

  friend bool operator==(const DisplayConfig&, const DisplayConfig&) = default;
};

struct Config {
  AgentConfig agent;
  ConnectionConfig connection;
  RabbitMQConfig rabbitmq;
  DisplayConfig display;

  // Compares the four sections in declaration order, each through its own defaulted operator.
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace quorvane
