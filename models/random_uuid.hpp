#pragma once

#include <string>

#include "models/decode/decode_error.hpp"

namespace quorvane {

// A fresh random UUID (version 4, RFC 4122) from the operating system's
// random source, written as 36 lower-case characters in groups of 8, 4, 4,
// 4 and 12. Fails only when the system has no random source to give.
decode::Decoded<std::string> random_uuid_v4();

}  // namespace quorvane
