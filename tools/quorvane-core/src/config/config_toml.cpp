/*
 * Turns configuration text into Config in three passes. It first scans for a key deeper than
 * kMaxKeyDepth, then parses the text with the TOML library, then walks the parsed table with the
 * field tables. Whichever error comes first is returned framed at its place in the text.
 */
#include "tools/quorvane-core/src/config/config_toml.hpp"

#include <fmt/format.h>

#include <optional>

#include "tools/quorvane-core/src/config/config_fields.hpp"
#include "tools/quorvane-core/src/config/toml_frame.hpp"
#include "tools/quorvane-core/src/config/toml_key_depth.hpp"
#include "tools/quorvane-core/src/config/toml_value.hpp"

namespace quorvane::config {

// The sections' readers, declared before the field tables use them.
decode::Status read_value(Value& value, AgentConfig& out, decode::AsNatural);
decode::Status read_value(Value& value, ConnectionConfig& out, decode::AsNatural);
decode::Status read_value(Value& value, RabbitMQConfig& out, decode::AsNatural);
decode::Status read_value(Value& value, DisplayConfig& out, decode::AsNatural);
decode::Status read_value(Value& value, DisplayMode& out, decode::AsNatural);

decode::Status read_value(Value& value, AgentConfig& out, decode::AsNatural) {
  return read_record(value, out, kAgentConfigFields, "struct AgentConfig");
}

decode::Status read_value(Value& value, ConnectionConfig& out, decode::AsNatural) {
  return read_record(value, out, kConnectionConfigFields, "struct ConnectionConfig");
}

decode::Status read_value(Value& value, RabbitMQConfig& out, decode::AsNatural) {
  return read_record(value, out, kRabbitMQConfigFields, "struct RabbitMQConfig");
}

decode::Status read_value(Value& value, DisplayConfig& out, decode::AsNatural) {
  return read_record(value, out, kDisplayConfigFields, "struct DisplayConfig");
}

decode::Status read_value(Value& value, DisplayMode& out, decode::AsNatural) {
  // read_unit_variant yields the name's index in kDisplayModeNames, for example "standard" gives
  // 1.
  QV_TRY_ASSIGN(const std::size_t index, read_unit_variant(value, kDisplayModeNames));
  // The cast depends on kDisplayModeNames listing names in enumerator order: 0 is Compact, 1 is
  // Standard.
  out = static_cast<DisplayMode>(index);
  return {};
}

}  // namespace quorvane::config

namespace quorvane::config {

namespace {

// The TOML reader's own limit for nested arrays and inline tables, taken
// for keys as well.
constexpr std::size_t kMaxKeyDepth = 256;

Result<toml::table, std::string> parse_toml(std::string_view text) {
  try {
    // toml::parse reports syntax errors by throwing toml::parse_error.
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    // The library's error region becomes a SourceSpan, so syntax errors share the frame of
    // decoding errors.
    return fail(config::frame(text, config::span_of(error.source()), error.description()));
  }
}

}  // namespace

Result<Config, std::string> decode_config_toml(std::string_view text) {
  // The scan runs before the full parse, so an over-deep key is reported at that key's own bytes.
  if (const std::optional<DeepKey> deep = find_deep_key(text, kMaxKeyDepth)) {
    // A syntax error before it is still the first error in the file.
    auto before = parse_toml(text.substr(0, deep->statement));
    if (!before) return fail(std::move(before).error());
    return fail(config::frame(text, config::span_at(text, deep->begin, deep->end),
                              fmt::format("exceeded maximum key depth of {}", kMaxKeyDepth)));
  }
  auto parsed = parse_toml(text);
  if (!parsed) return fail(std::move(parsed).error());
  toml::table root = std::move(parsed).value();

  // Config starts from its member initialisers, which Defaulted sections and keys keep when
  // absent.
  Config config;
  config::FailurePlace place;
  // Members presents the root table to the decoder and records the place of a failing member in
  // place.
  config::Members members(root, place);
  decode::Status status = decode::visit_map(kConfigFields, members, config);
  if (!status.ok()) {
    // A missing section is placed at the very start of the file.
    place.mark(config::SourceSpan{});
    // By now place holds a span, set either by the failing member or by the mark above.
    return fail(config::frame(text, *place.span(), status.error().message));
  }
  return config;
}

}  // namespace quorvane::config
