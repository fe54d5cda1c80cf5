#pragma once
// Date-times as the feed and the broker write them: RFC 3339 text with a
// required offset, read by the rules of the date library the messages come
// from, and the conversion of an instant into the machine's local time.

#include <string_view>

#include "models/datetime.hpp"
#include "models/decode/decode_error.hpp"

namespace quorvane {

// Years a date-time may carry, in the written text and after the offset is
// applied.
inline constexpr int kMinYear = -262144;
inline constexpr int kMaxYear = 262143;

// Parses "2024-03-05T14:30:00.5+01:00" into the instant it names, in UTC.
//   - date and time separated by "T", "t" or one space; fields of one or two
//     digits (the year up to four, or any number after a sign); white space
//     may stand before each numeric field and between the fields;
//   - an optional fraction of a second, kept to the nanosecond (further
//     digits are dropped);
//   - the offset is required: "Z", "z", "UTC" in any case, or a sign (also
//     U+2212) with hours and minutes, with or without ":"; less than 24
//     hours either way;
//   - white space may stand before and after the offset, nothing else.
// Failures carry the date library's messages: "input is out of range",
// "input contains invalid characters", "premature end of input",
// "trailing input". A leap second (second 60) is out of range: an instant
// here has no room for it.
decode::Decoded<UtcDateTime> parse_rfc3339(std::string_view text);

// The instant with the offset that the machine's local time zone has at
// that instant (offset 0 when the zone rules do not reach it).
LocalDateTime to_local(const UtcDateTime& instant);

}  // namespace quorvane
