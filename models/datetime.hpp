#pragma once
// Instants as the feed and the broker carry them: whole seconds since the
// Unix epoch plus nanoseconds, which covers every year RFC 3339 can write
// (a 64-bit nanosecond count would stop at 2262).

#include <chrono>
#include <cstdint>

namespace quorvane {

// An instant with offset zero: the offset written in the text was applied
// and dropped.
struct UtcDateTime {
  std::chrono::sys_seconds seconds{};
  std::uint32_t nanoseconds = 0;  // 0 to 999999999

  friend bool operator==(const UtcDateTime&, const UtcDateTime&) = default;
};

// An instant together with the UTC offset that the machine's local time
// zone has at that instant.
struct LocalDateTime {
  std::chrono::sys_seconds seconds{};
  std::uint32_t nanoseconds = 0;
  std::int32_t offset_seconds = 0;

  friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

}  // namespace quorvane
