#pragma once

#include <string>
#include <string_view>

#include "src/cli/settings.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::driver {

// The start-up banner for standard error: "Starting Quorvane", the
// configuration path as given, the connection the consumer choice will
// take and an empty line. No password and no API key is ever shown: a
// WebSocket URL with a key is cut at its query, and every URL goes through
// the masking helper.
std::string banner_text(std::string_view config_path, const config::Config& config,
                        const cli::EffectiveConnection& connection);

}  // namespace quorvane::driver
