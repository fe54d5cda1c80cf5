// The typed readers over both value sources: what they accept, what they
// store and how they fail.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "models/json/value_readers.hpp"
#include "tests/support/json_test_support.hpp"

namespace quorvane::json {
namespace {

using testing::read_buffered;
using testing::read_text;
using testing::reason;

// Reads `text` as T both ways; both must give the same message (positions
// aside) and the same value.
template <class T>
std::string read_both(std::string_view text, T& out) {
  // The tape read gets its own default-constructed target, so the two reads cannot see each
  // other's result.
  T from_tape{};
  const std::string text_outcome = read_text(text, out);
  const std::string tape_outcome = read_buffered(text, from_tape);
  // The two sources report different positions for the same fault, so only the messages with their
  // positions stripped are compared.
  EXPECT_EQ(reason(text_outcome), reason(tape_outcome)) << text;
  // Values are compared only after a successful read, since a failed read leaves the targets in no
  // defined state here.
  if (text_outcome == "ok") {
    EXPECT_EQ(out, from_tape) << text;
  }
  // The stripped message of the text read is returned; `out` keeps the value that the text read
  // stored.
  return reason(text_outcome);
}

// `message` is "ok" (then the value read must be `value`) or the failure
// without its position.
template <class T>
void expect(std::string_view text, std::string_view message, const T& value = T{}) {
  // The target starts value-initialised, which gives `value` its default of T{} for the failure
  // cases.
  T out{};
  EXPECT_EQ(read_both(text, out), message) << text;
  // The stored value is checked only when success is expected.
  if (message == "ok") {
    EXPECT_EQ(out, value) << text;
  }
}

// Out-of-range integers fail with "invalid value", while other kinds fail with "invalid type".
// "-0" still counts as the integer 0 for an unsigned target. An exponent makes a number floating
// point, so 1e3 is reported as `1000.0`.
TEST(ValueReaders, Integers) {
  expect<std::uint32_t>("0", "ok", 0);
  expect<std::uint32_t>("4294967295", "ok", 4294967295u);
  expect<std::uint32_t>("-0", "ok", 0);
  expect<std::uint32_t>("4294967296", "invalid value: integer `4294967296`, expected u32");
  expect<std::uint32_t>("-1", "invalid value: integer `-1`, expected u32");
  expect<std::uint32_t>("5.0", "invalid type: floating point `5.0`, expected u32");
  expect<std::uint32_t>("1e3", "invalid type: floating point `1000.0`, expected u32");
  expect<std::uint32_t>("\"5\"", "invalid type: string \"5\", expected u32");
  expect<std::uint32_t>("null", "invalid type: null, expected u32");
  expect<std::uint32_t>("true", "invalid type: boolean `true`, expected u32");
  expect<std::uint32_t>("[1]", "invalid type: sequence, expected u32");
  expect<std::uint32_t>("{}", "invalid type: map, expected u32");
  expect<std::int64_t>("-5", "ok", -5);
  expect<std::int64_t>("9223372036854775807", "ok", std::numeric_limits<std::int64_t>::max());
  expect<std::int64_t>("-9223372036854775808", "ok", std::numeric_limits<std::int64_t>::min());
  // One above the i64 maximum still fits an unsigned integer, so it stays an integer and gives
  // "invalid value".
  expect<std::int64_t>("9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64");
  expect<std::int64_t>("-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected i64");
  expect<std::int64_t>("1.0", "invalid type: floating point `1.0`, expected i64");
  expect<std::int64_t>("18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected i64");
  expect<std::int32_t>("2147483647", "ok", 2147483647);
  // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int before it is
  // negated.
  expect<std::int32_t>("-2147483648", "ok", -2147483647 - 1);
  expect<std::int32_t>("2147483648", "invalid value: integer `2147483648`, expected i32");
  expect<std::int32_t>("-2147483649", "invalid value: integer `-2147483649`, expected i32");
  expect<std::uint64_t>("18446744073709551615", "ok", std::numeric_limits<std::uint64_t>::max());
  expect<std::uint64_t>("-1", "invalid value: integer `-1`, expected u64");
}

TEST(ValueReaders, Floats) {
  expect<double>("5", "ok", 5.0);
  expect<double>("-5", "ok", -5.0);
  expect<double>("2.5", "ok", 2.5);
  expect<double>("-0.0", "ok", -0.0);
  // A value too small for a double reads as 0.0 rather than failing.
  expect<double>("1e-400", "ok", 0.0);
  expect<double>("18446744073709551616", "ok", 18446744073709551616.0);
  expect<double>("0.1", "ok", 0.1);
  expect<double>("\"5\"", "invalid type: string \"5\", expected f64");
  expect<double>("null", "invalid type: null, expected f64");
  expect<float>("0.1", "ok", 0.1f);
  // 16777217 is 2^24 + 1, which float cannot hold; it rounds to 16777216.
  expect<float>("16777217", "ok", 16777216.0f);
  // Past the float range the result is infinity, not a failure.
  expect<float>("1e39", "ok", std::numeric_limits<float>::infinity());
  expect<float>("-1e39", "ok", -std::numeric_limits<float>::infinity());
  // Above FLT_MAX but nearer to it than to 2^128: rounds to FLT_MAX.
  expect<float>("3.4028235e38", "ok", std::numeric_limits<float>::max());
  // FLT_MAX is about 3.4028234664e38 and the halfway point to 2^128 is about 3.4028235678e38.
  // 3.4028235677e38 sits just below that midpoint and rounds to FLT_MAX, while 3.4028236e38 on the
  // next line lies above it and becomes infinity.
  expect<float>("3.4028235677e38", "ok", std::numeric_limits<float>::max());
  expect<float>("3.4028236e38", "ok", std::numeric_limits<float>::infinity());
  expect<float>("false", "invalid type: boolean `false`, expected f32");
}

TEST(ValueReaders, TextsAndCharacters) {
  expect<std::string>("\"\"", "ok", "");
  expect<std::string>("\"a\\u0041\\n\"", "ok", "aA\n");
  expect<std::string>("\"\\ud83d\\ude00\"", "ok", "\xF0\x9F\x98\x80");
  expect<std::string>("\"\\\"\\\\\\/\\b\\f\\r\\t\"", "ok", "\"\\/\b\f\r\t");
  expect<std::string>("5", "invalid type: integer `5`, expected a string");
  expect<std::string>("null", "invalid type: null, expected a string");
  expect<char32_t>("\"H\"", "ok", U'H');
  // A character is decoded from its UTF-8 bytes: two, three and four-byte sequences each give one
  // code point.
  expect<char32_t>("\"\xC3\xA9\"", "ok", U'\u00E9');
  expect<char32_t>("\"\xE2\x82\xAC\"", "ok", U'\u20AC');
  expect<char32_t>("\"\xF0\x9F\x98\x80\"", "ok", U'\U0001F600');
  // Exactly one character is required: an empty or a two-character string fails with "invalid
  // value". An escape such as \n counts as one character.
  expect<char32_t>("\"\"", "invalid value: string \"\", expected a character");
  expect<char32_t>("\"HB\"", "invalid value: string \"HB\", expected a character");
  expect<char32_t>("\"\\n\"", "ok", U'\n');
  expect<char32_t>("72", "invalid type: integer `72`, expected a character");
  expect<bool>("true", "ok", true);
  expect<bool>("false", "ok", false);
  expect<bool>("1", "invalid type: integer `1`, expected a boolean");
  expect<bool>("null", "invalid type: null, expected a boolean");
  expect<bool>("\"true\"", "invalid type: string \"true\", expected a boolean");
}

TEST(ValueReaders, OptionalsAndLists) {
  using Texts = std::vector<std::string>;
  expect<Texts>("[]", "ok", {});
  expect<Texts>("[\"a\", \"b\"]", "ok", {"a", "b"});
  // null does not stand for an empty list.
  expect<Texts>("null", "invalid type: null, expected a sequence");
  expect<Texts>("\"a\"", "invalid type: string \"a\", expected a sequence");
  // A failing element is reported with the element's own expected type, not the list's.
  expect<Texts>("[\"a\", 1]", "invalid type: integer `1`, expected a string");
  expect<std::optional<std::int32_t>>("null", "ok", std::nullopt);
  expect<std::optional<std::int32_t>>("7", "ok", 7);
  expect<std::optional<std::int32_t>>("\"7\"", "invalid type: string \"7\", expected i32");
  expect<std::optional<Texts>>("null", "ok", std::nullopt);
  expect<std::optional<Texts>>("[\"x\"]", "ok", Texts{"x"});
}

TEST(ValueReaders, DateTimes) {
  UtcDateTime utc;
  EXPECT_EQ(read_both("\"2024-03-05T09:30:00-05:00\"", utc), "ok");
  // 09:30 at -05:00 is 14:30 UTC on that day, which is 1709649000 seconds since the epoch.
  EXPECT_EQ(utc.seconds.time_since_epoch().count(), 1709649000);
  EXPECT_EQ(read_both("5", utc), "invalid type: integer `5`, expected an RFC 3339 formatted date and time string");
  // Without an offset the string ends too soon for RFC 3339.
  EXPECT_EQ(read_both("\"2024-03-05T14:30:00\"", utc), "premature end of input");
  LocalDateTime local;
  EXPECT_EQ(read_both("\"2024-03-05 15:30:00+01:00\"", local), "ok");
  EXPECT_EQ(local.seconds.time_since_epoch().count(), 1709649000);
}

// Where a failure found in a well-formed value is placed, from text.
TEST(ValueReaders, PositionsFromText) {
  std::uint32_t number = 0;
  // Two spaces and ten digits put the last digit at column 12; the trailing space is not read.
  EXPECT_EQ(read_text("  4294967296 ", number),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 12");
  EXPECT_EQ(read_text(" \"5\"", number), "invalid type: string \"5\", expected u32 at line 1 column 4");
  // An array or object that a reader rejects is left unread.
  EXPECT_EQ(read_text("  [1]", number), "invalid type: sequence, expected u32 at line 1 column 2");
  EXPECT_EQ(read_text("\n{}", number), "invalid type: map, expected u32 at line 2 column 0");
  // A syntax fault in a rejected scalar wins.
  EXPECT_EQ(read_text("\"ab", number), "EOF while parsing a string at line 1 column 3");
  EXPECT_EQ(read_text("nul", number), "EOF while parsing a value at line 1 column 3");
  std::vector<std::string> texts;
  // The failure sits on the `1` itself at column 7; the space and `]` after it are not read.
  EXPECT_EQ(read_text("[\"a\", 1 ]", texts), "invalid type: integer `1`, expected a string at line 1 column 7");
  // Column 6 is the opening quote of "b", where a separator was needed.
  EXPECT_EQ(read_text("[\"a\" \"b\"]", texts), "expected `,` or `]` at line 1 column 6");
  UtcDateTime utc;
  // The whole string is read, up to its closing quote at column 12, before the date inside it is
  // checked.
  EXPECT_EQ(read_text("\"2024-03-05\" ", utc), "premature end of input at line 1 column 12");
}

// A failure in buffered content has no place of its own: the decoder puts
// it where the text reader stands.
TEST(ValueReaders, PositionsFromBufferedContent) {
  std::vector<std::string> texts;
  // The tape read stops after the whole array, so the position is the `]` at column 9 rather than
  // the `1` at column 7.
  EXPECT_EQ(read_buffered("[\"a\", 1 ] ", texts), "invalid type: integer `1`, expected a string at line 1 column 9");
}

TEST(ValueReaders, UnitNullDescription) {
  Reader reader("null");
  Tape tape;
  auto content = tape.read(reader);
  ASSERT_TRUE(content.ok());
  std::uint32_t number = 0;
  TapeValue plain = *content;
  // The same null marked with with_unit_null() is described as "unit value" in the message instead
  // of "null".
  TapeValue unit = content->with_unit_null();
  EXPECT_EQ(read_value(plain, number, decode::AsNatural{}).error().message, "invalid type: null, expected u32");
  EXPECT_EQ(read_value(unit, number, decode::AsNatural{}).error().message, "invalid type: unit value, expected u32");
}

}  // namespace
}  // namespace quorvane::json
