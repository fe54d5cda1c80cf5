// RFC 3339 date-times: accepted forms, the instant they name, the date
// library's messages, and local time.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "models/datetime_text.hpp"
#include "tests/support/local_zone.hpp"

namespace quorvane {
namespace {

// One parse expectation. When message is "ok" the parse must succeed with exactly these UTC
// seconds and nanoseconds; otherwise message is the exact failure text.
struct Case {
  std::string_view text;
  std::string_view message;      // "ok" or the failure
  std::int64_t utc_seconds = 0;  // when ok
  std::uint32_t nanoseconds = 0;
};

// Most accepted spellings below name this one instant, so they share the constant.
constexpr std::int64_t k1430 = 1709649000;  // 2024-03-05T14:30:00Z

class DateTimeText : public ::testing::TestWithParam<Case> {};

// ASSERT on the outcome ends the case before parsed is dereferenced. Only the UTC seconds and the
// fraction are compared, since no written offset is kept to check.
TEST_P(DateTimeText, Parses) {
  const Case& c = GetParam();
  const auto parsed = parse_rfc3339(c.text);
  if (c.message == "ok") {
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->seconds.time_since_epoch().count(), c.utc_seconds) << c.text;
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds) << c.text;
  } else {
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

// Accepted: T, t or space as separator; Z or z; offsets with or without a colon; UTC in any case;
// spaces around the zone; and a U+2212 minus sign. Worked offsets: 20:00-05:00 is 01:00 UTC next
// day, k1430 + 37800. 14:30+23:59 is 86340 seconds before k1430. Year zero exists: 0000-01-01 is
// -62167219200, and one second earlier is year -0001. Years run to +262143. A missing offset gives
// premature end of input, and the calendar is checked only after trailing input is ruled out.
INSTANTIATE_TEST_SUITE_P(
    Rfc3339, DateTimeText,
    ::testing::Values(
        // The offset is applied and dropped.
        Case{"2024-03-05T14:30:00Z", "ok", k1430}, Case{"2024-03-05T09:30:00-05:00", "ok", k1430},
        Case{"2024-03-05 15:30:00+01:00", "ok", k1430}, Case{"2024-03-05t14:30:00z", "ok", k1430},
        Case{"2024-03-05T15:30:00+0100", "ok", k1430}, Case{"2024-03-05T14:30:00 UTC", "ok", k1430},
        Case{"2024-03-05T14:30:00uTc", "ok", k1430}, Case{"2024-03-05T14:30:00 Z ", "ok", k1430},
        Case{"2024-03-05T09:30:00\u221205:00", "ok", k1430}, Case{"2024-03-05T20:00:00-05:00", "ok", 1709686800},
        Case{"2024-03-05T14:30:00+23:59", "ok", k1430 - 86340},
        // Fractions are kept to the nanosecond; further digits are dropped.
        Case{"2024-03-05T14:30:00.123456789Z", "ok", k1430, 123456789},
        Case{"2024-03-05T14:30:00.5Z", "ok", k1430, 500000000},
        Case{"2024-03-05T14:30:00.1234567891Z", "ok", k1430, 123456789},
        // Dates across the calendar.
        Case{"1970-01-01T00:00:00Z", "ok", 0}, Case{"1969-12-31T23:59:59Z", "ok", -1},
        Case{"2024-02-29T00:00:00Z", "ok", 1709164800}, Case{"2000-02-29T00:00:00Z", "ok", 951782400},
        Case{"0000-01-01T00:00:00Z", "ok", -62167219200}, Case{"-0001-12-31T23:59:59Z", "ok", -62167219201},
        Case{"+10000-01-01T00:00:00Z", "ok", 253402300800}, Case{"+262143-12-31T23:59:59Z", "ok", 8210298412799},
        // The date library's messages.
        Case{"2024-03-05T14:30:00", "premature end of input"}, Case{"2024-03-05T14:30:00 ", "premature end of input"},
        Case{"", "premature end of input"}, Case{"2024-03-05", "premature end of input"},
        Case{"2024-03-05T14:30", "premature end of input"}, Case{"2024-03-05T14:30:00+05", "premature end of input"},
        Case{"2024-03-05T14:30:00+05:3", "premature end of input"},
        Case{"2024-03-05T14:30:00.Z", "input contains invalid characters"},
        Case{"2024-03-05T14:30:00+24:00", "input is out of range"},
        Case{"2024-03-05T14:30:00-24:00", "input is out of range"},
        Case{"2024-03-05T14:30:00+05:60", "input is out of range"},
        Case{"2024-03-05X14:30:00Z", "input contains invalid characters"},
        Case{"2024-03-05T14:30:00*01:00", "input contains invalid characters"},
        Case{"2024-03-05T14:30:00+5:00", "input contains invalid characters"},
        Case{"2024-03-05T14:30:00U", "input contains invalid characters"},
        Case{"2024/03/05T14:30:00Z", "input contains invalid characters"},
        Case{"2024-03-05T14:30:00Zjunk", "trailing input"}, Case{"2024-03-05T14:30:00Z 1", "trailing input"},
        Case{"2024-13-01T00:00:00Z", "input is out of range"}, Case{"2024-00-01T00:00:00Z", "input is out of range"},
        Case{"2024-03-32T00:00:00Z", "input is out of range"}, Case{"2024-02-30T00:00:00Z", "input is out of range"},
        Case{"2023-02-29T00:00:00Z", "input is out of range"}, Case{"2024-03-05T24:00:00Z", "input is out of range"},
        Case{"2024-03-05T14:60:00Z", "input is out of range"},
        // Checked once the whole text has been read.
        Case{"2024-02-30T00:00:00Z x", "trailing input"},
        // No room for a leap second in an instant.
        Case{"2016-12-31T23:59:60Z", "input is out of range"}, Case{"+262144-01-01T00:00:00Z", "input is out of range"},
        Case{"+262143-12-31T23:59:59-00:01", "input is out of range"},
        Case{"+99999999999-01-01T00:00:00Z", "input is out of range"}));

// New York is 5 hours behind UTC in winter and 4 in summer. to_local must take the offset from the
// zone rules at the instant itself, not from the written +00:00.
TEST(LocalTime, TakesTheOffsetInForceAtTheInstant) {
  // The offsets asserted below are New York's, so they depend on this zone being in effect while
  // the test runs.
  testing::LocalZone zone("America/New_York");
  const auto winter = parse_rfc3339("2024-03-05T14:30:00Z");
  const auto summer = parse_rfc3339("2024-07-05 14:30:00+00:00");
  ASSERT_TRUE(winter.ok());
  ASSERT_TRUE(summer.ok());
  const LocalDateTime local_winter = to_local(*winter);
  EXPECT_EQ(local_winter.offset_seconds, -5 * 3600);
  // Conversion keeps the instant: seconds stays the UTC count, and only offset_seconds is added.
  EXPECT_EQ(local_winter.seconds, winter->seconds);
  EXPECT_EQ(to_local(*summer).offset_seconds, -4 * 3600);
}

// Two texts that name one instant with different written offsets must convert to equal local
// values, so the written offset is not carried into the result.
TEST(LocalTime, SameInstantWhateverTheWrittenOffset) {
  testing::LocalZone zone("Asia/Kolkata");
  const auto a = parse_rfc3339("2024-03-05T14:30:00Z");
  const auto b = parse_rfc3339("2024-03-05T09:30:00-05:00");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(to_local(*a), to_local(*b));
  // Kolkata's offset is 5 h 30 min, 19800 seconds, which checks that half-hour offsets survive.
  EXPECT_EQ(to_local(*a).offset_seconds, 5 * 3600 + 1800);
}

}  // namespace
}  // namespace quorvane
