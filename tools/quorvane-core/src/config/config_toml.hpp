#pragma once
// The configuration file's text decoded into Config.

#include <string>
#include <string_view>

#include "models/result.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::config {

// `text` (valid UTF-8, without a byte-order mark) parsed as TOML and
// decoded; the failure is the first syntax or decoding error, framed at
// its place in `text`.
Result<Config, std::string> decode_config_toml(std::string_view text);

}  // namespace quorvane::config
