/*
 * Pairs a UTC instant with the offset, in seconds east of UTC, that localtime_r gives the local
 * time zone at that instant.
 */
#include "models/local_offset.hpp"

#include <ctime>

namespace quorvane {

LocalDateTime to_local(const UtcDateTime& instant) {
  const std::time_t seconds = instant.seconds.time_since_epoch().count();
  std::tm parts{};
  std::int32_t offset = 0;
  if (localtime_r(&seconds, &parts) != nullptr) offset = static_cast<std::int32_t>(parts.tm_gmtoff);
  return {instant.seconds, instant.nanoseconds, offset};
}

}  // namespace quorvane
