/*
 * Formats a UTC time as RFC 3339 text. The whole seconds are split into a calendar day and a time
 * of day. Nonzero nanoseconds are then written with the fewest of 3, 6 or 9 digits that hold them
 * exactly, and the offset is always +00:00.
 */
#include "src/driver/news_time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace quorvane::main {

std::string news_time_text(const UtcDateTime& time) {
  using namespace std::chrono;
  const sys_days day = floor<days>(time.seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{time.seconds - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const std::uint32_t nanos = time.nanoseconds;
  if (nanos != 0) {
    // For example, 120000000 ns divides by 1000000 and is written .120, while 120500000 ns falls
    // to the next case and is written .120500.
    if (nanos % 1000000 == 0) {
      fmt::format_to(std::back_inserter(text), ".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      fmt::format_to(std::back_inserter(text), ".{:06}", nanos / 1000);
    } else {
      fmt::format_to(std::back_inserter(text), ".{:09}", nanos);
    }
  }
  text += "+00:00";
  return text;
}

}  // namespace quorvane::main
