/*
 * Formats a UTC instant as RFC 3339 text. The date and time come from the seconds through
 * std::chrono calendar types, followed by the shortest fitting fraction and a fixed +00:00.
 */
#include "models/rfc3339_write.hpp"

#include <fmt/format.h>

namespace quorvane {

std::string rfc3339_utc(const UtcDateTime& instant) {
  using namespace std::chrono;
  // floor rather than a cast, so an instant before 1970 lands on its own day with a non-negative
  // time of day.
  const auto day = floor<days>(instant.seconds);
  const year_month_day date{day};
  const hh_mm_ss time{instant.seconds - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  const std::uint32_t ns = instant.nanoseconds;
  // 120'000'000 ns gives .120, 123'456'000 gives .123456, and 1'500 gives .000001500.
  if (ns % 1'000'000 == 0) {
    if (ns != 0) fmt::format_to(std::back_inserter(text), ".{:03}", ns / 1'000'000);
  } else if (ns % 1000 == 0) {
    fmt::format_to(std::back_inserter(text), ".{:06}", ns / 1000);
  } else {
    fmt::format_to(std::back_inserter(text), ".{:09}", ns);
  }
  text += "+00:00";
  return text;
}

}  // namespace quorvane
