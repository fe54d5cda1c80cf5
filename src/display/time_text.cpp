/*
 * Formats times as fixed-width text appended to a string. It writes a time of day shifted by the
 * instant's stored offset, a month and day from the UTC calendar date, and the current instant in
 * local time. Each formatter fills a small unterminated buffer with two-digit fields.
 */
#include "src/display/time_text.hpp"

#include "models/datetime_text.hpp"

#include <chrono>
#include <cstdint>
#include <ctime>

namespace quorvane::display {

namespace {

// "NN" of a value below 100, written at `at`.
void put_two_digits(char* at, unsigned value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

void append_time_of_day(std::string& out, const LocalDateTime& time) {
  constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;
  // The offset is added before the day is taken, so day boundaries are local; for example, local
  // -3600 gives (-3600 + 86400) % 86400 = 82800, shown as 23:00:00.
  const std::int64_t local = time.seconds.time_since_epoch().count() + time.offset_seconds;
  // Floor, not truncation: instants before 1970 still have a time of day.
  const auto of_day = static_cast<unsigned>((local % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay);
  // Only the colons are fixed: the zeros are overwritten below, and with no terminator the buffer
  // is appended by its size.
  char text[8] = {0, 0, ':', 0, 0, ':', 0, 0};
  put_two_digits(text, of_day / 3600);
  put_two_digits(text + 3, of_day / 60 % 60);
  put_two_digits(text + 6, of_day % 60);
  out.append(text, sizeof text);
}

void append_month_day(std::string& out, const UtcDateTime& time) {
  // The floor to days keeps instants before 1970 on the right date.
  const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(time.seconds)};
  char text[5] = {0, 0, '/', 0, 0};
  put_two_digits(text, static_cast<unsigned>(date.month()));
  put_two_digits(text + 3, static_cast<unsigned>(date.day()));
  out.append(text, sizeof text);
}

LocalDateTime local_now() {
  const auto now = std::chrono::system_clock::now();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  return to_local({seconds, static_cast<std::uint32_t>(std::chrono::nanoseconds(now - seconds).count())});
}

}  // namespace quorvane::display
