#pragma once

#include <string>

#include "models/datetime.hpp"

namespace quorvane {

// RFC 3339 text in UTC: "2024-01-02T00:00:00+00:00", with a fraction of a
// second of 3, 6 or 9 digits (the fewest that hold it) only when it is not
// zero: "2024-01-02T00:00:00.120+00:00".
std::string rfc3339_utc(const UtcDateTime& instant);

}  // namespace quorvane
