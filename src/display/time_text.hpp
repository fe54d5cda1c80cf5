#pragma once
// The table's times: times of day in an instant's own offset, dates in UTC,
// and the machine's local clock for the status line.

#include <string>

#include "models/datetime.hpp"

namespace quorvane::display {

// Appends "%H:%M:%S" of `time` read in its stored offset.
void append_time_of_day(std::string& out, const LocalDateTime& time);

// Appends "%m/%d" of `time` in UTC.
void append_month_day(std::string& out, const UtcDateTime& time);

// Now, with the offset the machine's local time zone has now.
LocalDateTime local_now();

}  // namespace quorvane::display
