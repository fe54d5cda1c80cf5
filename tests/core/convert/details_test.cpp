// The row fields each kind of details decides.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/conversion_sample.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::convert {
namespace {

using testing::at;
using testing::full_alert;

// Checks, case by case, the row fields that convert::from_evaluated derives from each kind of
// alert details. Each DetailsCase holds one details value with the details text, move amount and
// percent, VWAP distance, bar time, break count, acceleration and signals that the row should get.
// The parameterized RowFields test converts it through full_alert and compares every field, and
// each instantiation covers a group of kinds. A last test checks where the row's float comes from.
// kBar is the bar time the details carry, compared by its seconds.
const UtcDateTime kBar = at(2024, 3, 1, 14, 29, 0);
// Three signal names, used where a reversal should copy its list and show "3 signals".
const std::vector<std::string> kSignals = {"rsi_divergence", "volume_climax", "upper_wick"};

// Expected row for one case. The fields after vwap_distance default to no bar time, no break
// count, no acceleration and no signals, so short cases list only what they set.
struct DetailsCase {
  const char* name;
  AlertDetails details;
  std::string text;
  double move_amount;
  double move_percent;
  std::optional<double> vwap_distance;
  bool bar_time = false;
  std::optional<std::uint32_t> break_count = std::nullopt;
  std::optional<double> acceleration = std::nullopt;
  std::vector<std::string> signals = {};
  // Lets gtest print a case by its name instead of its bytes.
  friend void PrintTo(const DetailsCase& c, std::ostream* os) { *os << c.name; }
};

class ConversionDetails : public ::testing::TestWithParam<DetailsCase> {};

// Every case runs on an alert priced 11 whose own type is hod_break.
TEST_P(ConversionDetails, RowFields) {
  const DetailsCase& c = GetParam();
  // full_alert puts the case's details into the shared sample alert, so only the details differ
  // between cases.
  const row::AlertRow row = convert::from_evaluated(full_alert(c.details));
  EXPECT_EQ(row.details, c.text);
  // NaN never equals itself, so a NaN amount is checked with isnan instead of EXPECT_NEAR.
  if (std::isnan(c.move_amount)) {
    EXPECT_TRUE(std::isnan(row.move_amount));
  } else {
    EXPECT_NEAR(row.move_amount, c.move_amount, 1e-9);
  }
  // The percent and the optional fields are compared exactly, so the expected values must be the
  // same doubles the conversion copies or negates.
  EXPECT_EQ(row.move_percent, c.move_percent);
  EXPECT_EQ(row.vwap_distance_pct, c.vwap_distance);
  EXPECT_EQ(row.bar_timestamp.has_value(), c.bar_time);
  if (row.bar_timestamp) {
    EXPECT_EQ(row.bar_timestamp->seconds, kBar.seconds);
  }
  EXPECT_EQ(row.break_count, c.break_count);
  EXPECT_EQ(row.acceleration_ratio, c.acceleration);
  EXPECT_EQ(row.reversal_signals, c.signals);
  // The display name follows the alert's type, not the kind of details, so it is the same for
  // every case.
  EXPECT_EQ(row.alert_type_display, "HOD Break");
}

// HodBreak: the amount is price minus previous_hod, 11 - 10.5 = 0.5 and 11 - 10.125 = 0.875, and
// percent_above_hod passes through. The level prints with two decimals, 10.125 as 10.12, and an
// om_tier adds " OM:<tier>" after it. A NaN level gives "$NaN", a NaN amount and a break count of
// 0.
INSTANTIATE_TEST_SUITE_P(
    HodBreak, ConversionDetails,
    ::testing::Values(
        DetailsCase{"Plain",
                    {HodBreak{.previous_hod = 10.5,
                              .percent_above_hod = 4.76,
                              .break_count = 3,
                              .bar_timestamp = kBar,
                              .acceleration_ratio = 2.5,
                              .vwap_distance_pct = 1.5}},
                    "Lvl: $10.50",
                    0.5,
                    4.76,
                    1.5,
                    true,
                    3,
                    2.5},
        DetailsCase{"OmTier",
                    {HodBreak{.previous_hod = 10.125, .percent_above_hod = 8.6, .break_count = 1, .om_tier = "A+"}},
                    "Lvl: $10.12 OM:A+",
                    0.875,
                    8.6,
                    std::nullopt,
                    false,
                    1},
        DetailsCase{"NaNLevel",
                    {HodBreak{.previous_hod = std::nan("")}},
                    "Lvl: $NaN",
                    std::nan(""),
                    0,
                    std::nullopt,
                    false,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// LodBreak: the amount is price minus previous_lod, 11 - 11.1 = -0.1, while percent_below_lod and
// vwap_distance_pct both change sign, 2.0 to -2.0 and -3.5 to 3.5. With no VWAP distance and no
// bar time, the row leaves both empty.
INSTANTIATE_TEST_SUITE_P(
    LodBreak, ConversionDetails,
    ::testing::Values(DetailsCase{"SignsReversed",
                                  {LodBreak{.previous_lod = 11.1,
                                            .percent_below_lod = 2.0,
                                            .break_count = 2,
                                            .bar_timestamp = kBar,
                                            .vwap_distance_pct = -3.5}},
                                  "Lvl: $11.10",
                                  -0.1,
                                  -2.0,
                                  3.5,
                                  true,
                                  2},
                      DetailsCase{"NoVwap",
                                  {LodBreak{.previous_lod = 12.0, .percent_below_lod = 8.3, .break_count = 1}},
                                  "Lvl: $12.00",
                                  -1.0,
                                  -8.3,
                                  std::nullopt,
                                  false,
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// VolumeAcceleration: the text is the ratio with one decimal, 4.25 as 4.2 and 12.0 as 12.0,
// followed by "x accel". The amount is 0 and the percent is price_change_pct, or 0 when none is
// given.
INSTANTIATE_TEST_SUITE_P(
    VolumeAcceleration, ConversionDetails,
    ::testing::Values(
        DetailsCase{
            "WithPriceChange",
            {VolumeAcceleration{
                .acceleration_ratio = 4.25, .price_change_pct = 3.1, .bar_timestamp = kBar, .vwap_distance_pct = 0.8}},
            "4.2x accel",
            0,
            3.1,
            0.8,
            true},
        DetailsCase{
            "NoPriceChange", {VolumeAcceleration{.acceleration_ratio = 12.0}}, "12.0x accel", 0, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Reversals, ConversionDetails,
    ::testing::Values(
        DetailsCase{
            "TopReversal",
            {TopReversal{.gain_from_recent_low_pct = 35.0, .hod = 11.6, .signals = kSignals, .vwap_distance_pct = 9.0}},
            "3 signals",
            -0.6,
            35.0,
            std::nullopt,
            false,
            std::nullopt,
            std::nullopt,
            kSignals},
        DetailsCase{
            "BottomReversal",
            {BottomReversal{
                .decline_from_recent_high_pct = 22.0, .lod = 10.2, .signals = {"hammer"}, .vwap_distance_pct = -9.0}},
            "1 signals",
            -0.8,
            -22.0,
            std::nullopt,
            false,
            std::nullopt,
            std::nullopt,
            {"hammer"}},
        DetailsCase{
            "HodReversal",
            {HodReversal{
                .gain_pct = 18.5, .hod = 11.4, .break_count = 4, .signals = kSignals, .vwap_distance_pct = 2.2}},
            "3 signals",
            -0.4,
            18.5,
            2.2,
            false,
            std::nullopt,
            std::nullopt,
            kSignals},
        DetailsCase{"HodReversalNoSignals", {HodReversal{.gain_pct = 18.5, .hod = 11.0}}, "0 signals", 0, 18.5, 0.0},
        DetailsCase{"LodBounce",
                    {LodBounce{.decline_pct = 12.5,
                               .lod = 10.5,
                               .break_count = 2,
                               .signals = {"hammer", "vwap_reclaim"},
                               .session_high_gain_pct = 4.0,
                               .vwap_distance_pct = -1.25}},
                    "2 signals",
                    -0.5,
                    -12.5,
                    -1.25,
                    false,
                    std::nullopt,
                    std::nullopt,
                    {"hammer", "vwap_reclaim"}},
        DetailsCase{"FadeEntry",
                    {FadeEntry{.gain_from_recent_low_pct = 42.5,
                               .hod = 12.0,
                               .hod_breaks = 3,
                               .wait_minutes = 15,
                               .red_candle_body_pct = 63.5,
                               .vwap_distance_pct = 6.0}},
                    "+42% ext, 15min wait, 64% body",
                    0,
                    42.5,
                    6.0},
        DetailsCase{"FadeEntryNegative",
                    {FadeEntry{.gain_from_recent_low_pct = -0.4, .red_candle_body_pct = std::nan("")}},
                    "+-0% ext, 0min wait, NaN% body",
                    0,
                    -0.4,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Squeezes: the amount is price minus the squeeze's vwap, 11 - 10.9 = 0.3, and both the percent
// and the VWAP distance take apex_vs_vwap_pct 3.67 rather than vwap_distance_pct 0.9. The spread
// prints with one decimal, 1.25 as 1.2, and MicroSqueeze's extra fields leave the row the same as
// Squeeze's.
INSTANTIATE_TEST_SUITE_P(Squeezes, ConversionDetails,
                         ::testing::Values(DetailsCase{"Squeeze",
                                                       {Squeeze{.apex_bars = 6,
                                                                .apex_price = 11.3,
                                                                .spread_pct = 1.25,
                                                                .vwap = 10.9,
                                                                .apex_vs_vwap_pct = 3.67,
                                                                .bar_timestamp = kBar,
                                                                .vwap_distance_pct = 0.9}},
                                                       "apex 6b, 1.2% spread",
                                                       0.3,
                                                       3.67,
                                                       3.67,
                                                       true},
                                           DetailsCase{"MicroSqueeze",
                                                       {MicroSqueeze{.apex_bars = 6,
                                                                     .apex_price = 11.3,
                                                                     .spread_pct = 1.25,
                                                                     .vwap = 10.9,
                                                                     .apex_vs_vwap_pct = 3.67,
                                                                     .bar_timestamp = kBar,
                                                                     .high_r_squared = 0.9,
                                                                     .squeeze_count = 2,
                                                                     .vwap_distance_pct = 0.9}},
                                                       "apex 6b, 1.2% spread",
                                                       0.3,
                                                       3.67,
                                                       3.67,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// OpenMomentum puts the tier before the level, "OM:A Lvl: $10.00", the reverse of HodBreak's
// order. The amount is 11 - 10 = 1.0, and the percent, VWAP distance and break count pass through.
INSTANTIATE_TEST_SUITE_P(OpenMomentum, ConversionDetails,
                         ::testing::Values(DetailsCase{"Tiered",
                                                       {OpenMomentum{.tier = "A",
                                                                     .previous_hod = 10.0,
                                                                     .percent_above_hod = 10.0,
                                                                     .break_count = 2,
                                                                     .bar_timestamp = kBar,
                                                                     .float_shares = 900,
                                                                     .vwap_distance_pct = 4.0}},
                                                       "OM:A Lvl: $10.00",
                                                       1.0,
                                                       10.0,
                                                       4.0,
                                                       true,
                                                       2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The details' own float never replaces the enriched level's.
TEST(ConversionDetails, FloatComesFromTheEnrichedLevel) {
  // The sample's enriched float, 12,300,000, wins over the 900 float_shares in the details.
  const row::AlertRow row = convert::from_evaluated(full_alert({OpenMomentum{.float_shares = 900}}));
  EXPECT_EQ(row.float_shares, 12'300'000);
}

}  // namespace
}  // namespace quorvane::convert
