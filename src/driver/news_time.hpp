#pragma once

#include <string>

#include "models/datetime.hpp"

namespace quorvane::main {

// RFC 3339 in UTC with the offset written "+00:00": 2024-03-05T14:30:00+00:00,
// with a fraction of 3, 6 or 9 digits (the fewest that hold it) only when it
// is not zero.
std::string news_time_text(const UtcDateTime& time);

}  // namespace quorvane::main
