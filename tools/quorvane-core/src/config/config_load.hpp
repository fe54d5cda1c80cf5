#pragma once
// Loading the configuration file, split at the read so the decoding can
// run on bytes from anywhere (the fuzz target, tests).

#include <string_view>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/config/config.hpp"

namespace quorvane::config {

// What Config::load does once the file at `path` has been read whole into
// `contents`: the UTF-8 check, the byte-order mark, parsing and decoding,
// with the same errors.
AppResult<Config> decode_config_file(std::string_view contents, std::string_view path);

}  // namespace quorvane::config
