#pragma once

#include "models/datetime.hpp"

namespace quorvane {

// The same instant with the offset the machine's local time zone has at that
// instant (so either side of a daylight-saving change gets its own offset).
// Where the time zone rules cannot place the instant, the offset is zero.
LocalDateTime to_local(const UtcDateTime& instant);

}  // namespace quorvane
