/*
 * Describes each configuration record to the generic decoder as a constexpr table of member
 * pointers, key names and presence rules, which decode::visit_map walks. kConfigFields nests the
 * four section records, so a section is decoded with its own table.
 */
#pragma once
// The configuration records as field tables, one entry per key in
// declaration order (the order of the array form). Absent keys and absent
// optional sections keep the records' member initialisers.

#include <array>
#include <string_view>

#include "models/decode/field_table.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::config {

// Tags naming an unsigned member's type in decoding messages ("invalid
// value: integer `65536`, expected u16").
struct AsU16 {
  // The tag only carries this name into decoding messages; the member's C++ type is unchanged.
  static constexpr std::string_view kName = "u16";
};
struct AsU64 {
  static constexpr std::string_view kName = "u64";
};
struct AsUsize {
  static constexpr std::string_view kName = "usize";
};

// Defaulted means an absent key leaves the member's initialiser in place.
inline constexpr auto kAgentConfigFields =
    decode::make_fields<AgentConfig>(decode::member<&AgentConfig::id>("id", decode::Presence::Defaulted),
                                     decode::member<&AgentConfig::log_level>("log_level", decode::Presence::Defaulted));

// Optional matches the std::optional members: an absent key leaves them empty.
inline constexpr auto kConnectionConfigFields = decode::make_fields<ConnectionConfig>(
    decode::member<&ConnectionConfig::websocket_url>("websocket_url", decode::Presence::Optional),
    decode::member<&ConnectionConfig::quic_url>("quic_url", decode::Presence::Optional),
    decode::member<&ConnectionConfig::protocol>("protocol", decode::Presence::Optional),
    decode::member<&ConnectionConfig::api_key>("api_key", decode::Presence::Optional));

// url is Defaulted, not Required, so a rabbitmq section without it decodes to an empty url.
inline constexpr auto kRabbitMQConfigFields = decode::make_fields<RabbitMQConfig>(
    decode::member<&RabbitMQConfig::url>("url", decode::Presence::Defaulted),
    decode::member<&RabbitMQConfig::alerts_exchange>("alerts_exchange", decode::Presence::Defaulted),
    decode::member<&RabbitMQConfig::prefetch_count, AsU16>("prefetch_count", decode::Presence::Defaulted));

// Every display key is Defaulted, but the display section itself is Required in kConfigFields.
inline constexpr auto kDisplayConfigFields = decode::make_fields<DisplayConfig>(
    decode::member<&DisplayConfig::max_alerts, AsUsize>("max_alerts", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::min_tier>("min_tier", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::audio_alerts>("audio_alerts", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::update_interval_ms, AsU64>("update_interval_ms", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::display_lines, AsUsize>("display_lines", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::display_mode>("display_mode", decode::Presence::Defaulted),
    decode::member<&DisplayConfig::always_on_top>("always_on_top", decode::Presence::Defaulted));

// A file without agent or display fails to decode. A missing connection or rabbitmq section takes
// every per-key default.
inline constexpr auto kConfigFields =
    decode::make_fields<Config>(decode::member<&Config::agent>("agent", decode::Presence::Required),
                                decode::member<&Config::connection>("connection", decode::Presence::Defaulted),
                                decode::member<&Config::rabbitmq>("rabbitmq", decode::Presence::Defaulted),
                                decode::member<&Config::display>("display", decode::Presence::Required));

// DisplayMode's names, in the order of its values.
inline constexpr std::array<std::string_view, 2> kDisplayModeNames = {"compact", "standard"};

}  // namespace quorvane::config
