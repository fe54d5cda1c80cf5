// The number texts of a display row: nearest value, exact ties to even.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/support/conversion_sample.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/convert/row_format.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::convert {
namespace {

// One count with its two expected texts: the volume text from format_volume and the share text
// from format_count. PrintTo names a failing case by its count.
struct CountCase {
  std::int64_t count;
  const char* volume;
  const char* shares;
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.count; }
};

class ConversionCount : public ::testing::TestWithParam<CountCase> {};

// Both formatters get the same count, so each case shows where the two differ.
TEST_P(ConversionCount, VolumeAndShareTexts) {
  EXPECT_EQ(convert::format_volume(GetParam().count), GetParam().volume);
  EXPECT_EQ(convert::format_count(GetParam().count), GetParam().shares);
}

// K takes no decimals and M takes one. The unit is chosen before rounding, so 999,500 stays in K
// as 1000K. format_volume never moves past M (2.5e9 gives 2500.0M), while format_count goes on to
// B. The negative counts shown are printed in full. int64 max scales to 9223372036854.775807M and
// 9223372036.854775807B before it is rounded.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConversionCount,
    ::testing::Values(CountCase{0, "0", "0"}, CountCase{999, "999", "999"}, CountCase{1000, "1K", "1K"},
                      CountCase{1499, "1K", "1K"}, CountCase{1500, "2K", "2K"},  // tie, to even
                      CountCase{2500, "2K", "2K"},                               // tie, to even
                      CountCase{3500, "4K", "4K"}, CountCase{999'499, "999K", "999K"},
                      CountCase{999'500, "1000K", "1000K"},  // not 1.0M
                      CountCase{999'999, "1000K", "1000K"}, CountCase{1'000'000, "1.0M", "1.0M"},
                      CountCase{1'234'567, "1.2M", "1.2M"}, CountCase{1'250'000, "1.2M", "1.2M"},  // tie, to even
                      CountCase{12'300'000, "12.3M", "12.3M"}, CountCase{999'999'999, "1000.0M", "1000.0M"},
                      CountCase{1'000'000'000, "1000.0M", "1.0B"},
                      CountCase{2'500'000'000, "2500.0M", "2.5B"},  // no billions for volume
                      CountCase{-5000, "-5000", "-5000"},
                      CountCase{std::numeric_limits<std::int64_t>::min(), "-9223372036854775808",
                                "-9223372036854775808"},
                      CountCase{std::numeric_limits<std::int64_t>::max(), "9223372036854.8M", "9223372036.9B"}));

// One amount and its expected dollar text; PrintTo names a case by that text.
struct DollarCase {
  double amount;
  const char* text;
  friend void PrintTo(const DollarCase& c, std::ostream* os) { *os << c.text; }
};

class ConversionDollars : public ::testing::TestWithParam<DollarCase> {};

TEST_P(ConversionDollars, Text) { EXPECT_EQ(convert::format_dollars(GetParam().amount), GetParam().text); }

// B takes one decimal, and M and K none. Each step is chosen from the unrounded amount, so
// 999,999,999 gives $1000M. The negative amounts shown are not scaled, and their sign follows the
// dollar sign ($-2500000000, and $-0 for -0.4). NaN prints as $NaN.
INSTANTIATE_TEST_SUITE_P(Steps, ConversionDollars,
                         ::testing::Values(DollarCase{2.5e9, "$2.5B"}, DollarCase{1e9, "$1.0B"},
                                           DollarCase{45e6, "$45M"}, DollarCase{2.5e6, "$2M"},  // tie, to even
                                           DollarCase{999'999'999, "$1000M"}, DollarCase{1e6, "$1M"},
                                           DollarCase{12'345, "$12K"}, DollarCase{999'500, "$1000K"},
                                           DollarCase{1000, "$1K"}, DollarCase{999.4, "$999"},
                                           DollarCase{999.5, "$1000"},  // tie, to even; still below the K step
                                           DollarCase{0.5, "$0"}, DollarCase{0, "$0"}, DollarCase{-0.4, "$-0"},
                                           DollarCase{-2.5e9, "$-2500000000"}, DollarCase{std::nan(""), "$NaN"}));

// A value, a count of decimals and the text fmt::format should give for a Fixed built from them.
struct FixedCase {
  double value;
  int decimals;
  const char* text;
  friend void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.text; }
};

class ConversionFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(ConversionFixed, Text) {
  // Fixed goes through fmt::format, so it needs a formatter for fmt; only that formatter's output
  // is checked.
  EXPECT_EQ(fmt::format("{}", convert::Fixed{GetParam().value, GetParam().decimals}), GetParam().text);
}

// 10.125, 10.375 and 0.25 are exact in binary, so they are true ties and go to the even digit:
// 10.12, 10.38 and 0.2. A small negative keeps its sign as -0.0. NaN of either sign prints as NaN,
// and the infinities print as inf and -inf.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFixed,
                         ::testing::Values(FixedCase{10.125, 2, "10.12"}, FixedCase{10.375, 2, "10.38"},
                                           FixedCase{0.25, 1, "0.2"}, FixedCase{0.35, 1, "0.3"},  // 0.35 is below
                                           FixedCase{-0.04, 1, "-0.0"}, FixedCase{std::nan(""), 2, "NaN"},
                                           FixedCase{-std::nan(""), 0, "NaN"},
                                           FixedCase{std::numeric_limits<double>::infinity(), 1, "inf"},
                                           FixedCase{-std::numeric_limits<double>::infinity(), 1, "-inf"}));

// An absent share count or percent leaves that alert field unset; an absent text means the float
// text must be absent too.
struct FloatCase {
  std::optional<std::int64_t> shares;
  std::optional<double> short_percent;
  std::optional<std::string> text;
  friend void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text.value_or("absent"); }
};

class ConversionFloat : public ::testing::TestWithParam<FloatCase> {};

TEST_P(ConversionFloat, Text) {
  // Only the two float fields are set on the bare alert, so the float text depends on them alone.
  EvaluatedAlert alert = testing::bare_alert({HodBreak{}});
  alert.enriched.float_shares = GetParam().shares;
  alert.enriched.short_percent = GetParam().short_percent;
  EXPECT_EQ(convert::from_evaluated(alert).float_display, GetParam().text);
}

// The share count is scaled as format_count scales it, B included. The short percent is rounded
// half to even to a whole number in parentheses: 15.2 gives 15%, 4.5 gives 4%, and NaN gives NaN%.
// Without a float count there is no text, even when a percent is given.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionFloat,
                         ::testing::Values(FloatCase{12'300'000, 15.2, "12.3M(15%)"},
                                           FloatCase{12'300'000, std::nullopt, "12.3M"},
                                           FloatCase{2'500'000'000, 4.5, "2.5B(4%)"},  // tie, to even
                                           FloatCase{900, 0.0, "900(0%)"}, FloatCase{45'000, std::nan(""), "45K(NaN%)"},
                                           FloatCase{std::nullopt, 15.2, std::nullopt}));

}  // namespace
}  // namespace quorvane::convert
