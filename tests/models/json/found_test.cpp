// How a JSON value that a reader did not expect is described.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "models/decode/float_text.hpp"
#include "models/decode/found.hpp"

namespace quorvane::decode {
namespace {

// float_text writes the shortest digits that read back to the same double, always positionally and
// never with an exponent. It appends ".0" when there is no fraction, and negative zero keeps its
// sign.
TEST(FloatText, ShortestRoundTripPositional) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000.0"},
      {1e-7, "0.0000001"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {123456.789, "123456.789"},
      {1.8446744073709552e19, "18446744073709552000.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
  // Extremes: the smallest subnormal needs 323 zeros after the point before its 5. The largest
  // finite double is 17 significant digits plus 292 zeros, 309 integer digits, then ".0".
  EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(float_text(1.7976931348623157e308), "17976931348623157" + std::string(292, '0') + ".0");
  // Every double reads back from its text.
  for (double value : {0.1, 1.0 / 3.0, 1e300, 2.2250738585072014e-308, 9007199254740993.0}) {
    // stod of the text must give back the identical double, including near-ties and the smallest
    // normal value.
    EXPECT_EQ(std::stod(float_text(value)), value);
  }
}

// describe() yields the fragments used in error messages. Scalars give a kind name plus the value
// in backquotes, strings are quoted with quote, backslash and newline escaped, and containers give
// only their kind.
TEST(Found, DescribesJsonValues) {
  EXPECT_EQ(Found::null().describe(), "null");
  EXPECT_EQ(Found::boolean(true).describe(), "boolean `true`");
  EXPECT_EQ(Found::unsigned_integer(7).describe(), "integer `7`");
  EXPECT_EQ(Found::signed_integer(-7).describe(), "integer `-7`");
  EXPECT_EQ(Found::floating(1.0).describe(), "floating point `1.0`");
  EXPECT_EQ(Found::floating(1e20).describe(), "floating point `100000000000000000000.0`");
  EXPECT_EQ(Found::string("a\"b\\c\nd").describe(), "string \"a\\\"b\\\\c\\nd\"");
  EXPECT_EQ(Found::sequence().describe(), "sequence");
  EXPECT_EQ(Found::map().describe(), "map");
}

}  // namespace
}  // namespace quorvane::decode
