// Which row field comes from which field of an evaluated alert.

#include <gtest/gtest.h>

#include "tests/support/conversion_sample.hpp"
#include "tests/support/local_zone.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::convert {
namespace {

using testing::at;
using testing::bare_alert;
using testing::full_alert;

// Each group of fields is checked in turn: those of the base alert, those of the enrichment and
// those of the evaluation.
TEST(ConversionRow, CopiesEveryLevel) {
  const EvaluatedAlert alert =
      full_alert({HodBreak{.previous_hod = 10.5, .percent_above_hod = 4.76, .break_count = 3}});
  const row::AlertRow row = convert::from_evaluated(alert);

  // Only the seconds are compared, since the row's timestamp carries the local offset while the
  // alert's is in UTC.
  EXPECT_EQ(row.timestamp.seconds, alert.enriched.base.timestamp.seconds);
  EXPECT_EQ(row.symbol, "ACME");
  EXPECT_EQ(row.alert_type, AlertType::HodBreak);
  EXPECT_EQ(row.price, 11.0);
  EXPECT_EQ(row.volume, 1'234'567);
  // The count 1,234,567 is scaled to one decimal of millions.
  EXPECT_EQ(row.volume_display, "1.2M");
  EXPECT_EQ(row.volume_ratio, 3.5);
  EXPECT_EQ(row.tier, QualityTier::B);
  EXPECT_EQ(row.tier_display, "B");
  EXPECT_EQ(row.country, "US");
  EXPECT_EQ(row.float_display, "12.3M(15%)");
  EXPECT_EQ(row.float_shares, 12'300'000);
  EXPECT_EQ(row.short_percent, 15.2);
  // The split date stays a UTC instant, unlike the row's timestamps.
  EXPECT_EQ(row.reverse_split_date, at(2023, 11, 20, 0, 0, 0));
  EXPECT_EQ(row.market_cap_display, "$450M");
  EXPECT_EQ(row.company_name, "Acme Robotics Inc.");
  EXPECT_EQ(row.sector, "Industrials");
  EXPECT_EQ(row.industry, "Machinery");
  EXPECT_EQ(row.data_source, "polygon");
  EXPECT_EQ(row.recommendation, TradeRecommendation::TAKE);
  EXPECT_EQ(row.confidence_score, 0.87);
  EXPECT_EQ(row.historical_win_rate, 0.61);
  EXPECT_EQ(row.sample_size, 118);
  EXPECT_EQ(row.reasoning, alert.reasoning);
  EXPECT_EQ(row.breaking_news_keywords, (std::vector<std::string>{"contract", "award"}));
  EXPECT_TRUE(row.has_breaking_news);
  EXPECT_EQ(row.news_sentiment, 0.4f);
  // Whole seconds print with no fraction, and the offset is written +00:00.
  EXPECT_EQ(row.latest_news_ts, "2024-03-01T13:55:00+00:00");
  EXPECT_EQ(row.news_headline, "Acme wins contract");
  EXPECT_EQ(row.subscription_type, "premium");
  EXPECT_EQ(row.session_volume, 8'765'432);
  EXPECT_EQ(row.session_volume_display, "8.8M");
  // This is a percentage of the previous close. At a price of 11, a result of 10.0 matches a close
  // of 10: (11 - 10) / 10 × 100.
  EXPECT_EQ(row.move_from_close, 10.0);
}

// from_enriched has no evaluation to copy, so those fields take their defaults: CAUTION, a zero
// score, no win rate, no sample size and no reasoning.
TEST(ConversionRow, FromEnrichedLeavesTheEvaluationOut) {
  const EvaluatedAlert alert = full_alert({Squeeze{}});
  const row::AlertRow row = convert::from_enriched(alert.enriched);
  EXPECT_EQ(row.recommendation, TradeRecommendation::CAUTION);
  EXPECT_EQ(row.confidence_score, 0);
  EXPECT_FALSE(row.historical_win_rate);
  EXPECT_FALSE(row.sample_size);
  EXPECT_TRUE(row.reasoning.empty());

  // Resetting only the evaluation fields makes the evaluated row equal the enriched one, which
  // shows the two conversions differ in nothing else.
  row::AlertRow evaluated = convert::from_evaluated(alert);
  evaluated.recommendation = TradeRecommendation::CAUTION;
  evaluated.confidence_score = 0;
  evaluated.historical_win_rate.reset();
  evaluated.sample_size.reset();
  evaluated.reasoning.clear();
  EXPECT_EQ(evaluated, row);
}

// What the broker's consumer checks before acknowledging is what the
// display is given: the row's texts drawn whole, and nothing else.
TEST(ConversionRow, WholeCellsOfHoldsTheRowsTextsDrawnWholeAlone) {
  // A full alert and a bare one are both used, so texts such as country or float must stay absent
  // in the result when the alert lacks them.
  for (const EvaluatedAlert& alert : {full_alert({HodBreak{}}), bare_alert({Squeeze{}})}) {
    const row::AlertRow row = convert::from_enriched(alert.enriched);
    // Every other field keeps the default of a fresh row, so any extra field set by whole_cells_of
    // breaks the equality.
    row::AlertRow expected;
    expected.symbol = row.symbol;
    expected.volume_display = row.volume_display;
    expected.tier_display = row.tier_display;
    expected.country = row.country;
    expected.float_display = row.float_display;
    EXPECT_EQ(convert::whole_cells_of(alert.enriched), expected);
  }
}

TEST(ConversionRow, AbsentFieldsStayAbsent) {
  EvaluatedAlert alert = bare_alert({HodBreak{}});
  alert.enriched.short_percent = 15.2;  // no float to go with it
  const row::AlertRow row = convert::from_evaluated(alert);
  // The percent is kept as a number even though no float text or count is built from it.
  EXPECT_FALSE(row.float_display);
  EXPECT_FALSE(row.float_shares);
  EXPECT_EQ(row.short_percent, 15.2);
  EXPECT_FALSE(row.market_cap_display);
  EXPECT_FALSE(row.country);
  EXPECT_FALSE(row.reverse_split_date);
  EXPECT_FALSE(row.has_breaking_news);
  EXPECT_TRUE(row.breaking_news_keywords.empty());
  EXPECT_FALSE(row.news_sentiment);
  EXPECT_FALSE(row.latest_news_ts);
  EXPECT_FALSE(row.session_volume);
  EXPECT_FALSE(row.session_volume_display);
  EXPECT_FALSE(row.move_from_close);
  EXPECT_FALSE(row.bar_timestamp);

  // An unset flag and an explicit false both give false.
  alert.enriched.has_breaking_news = false;
  EXPECT_FALSE(convert::from_evaluated(alert).has_breaking_news);
}

// An alert type with its expected one-letter code and display name.
struct LabelCase {
  AlertType type;
  char32_t code;
  const char* display;
  friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.display; }
};

class ConversionLabel : public ::testing::TestWithParam<LabelCase> {};

// Name and letter follow the alert's own type, whatever the details are.
TEST_P(ConversionLabel, FollowsTheAlertType) {
  // The LodBreak details stay fixed while the type varies. So the details text and move percent
  // come from the details, not the type: "Lvl: $5.00" is previous_lod with two decimals, and -2.0
  // is the negated percent below the low.
  EvaluatedAlert alert = bare_alert({LodBreak{.previous_lod = 5.0, .percent_below_lod = 2.0, .break_count = 1}});
  alert.enriched.base.alert_type = GetParam().type;
  const row::AlertRow row = convert::from_evaluated(alert);
  EXPECT_EQ(row.alert_type, GetParam().type);
  EXPECT_EQ(row.alert_type_code, GetParam().code);
  EXPECT_EQ(row.alert_type_display, GetParam().display);
  EXPECT_EQ(row.details, "Lvl: $5.00");
  EXPECT_EQ(row.move_percent, -2.0);
}

// Codes are not always the first letter: HodReversal is R and LodBounce is D, leaving H and L to
// the breaks.
INSTANTIATE_TEST_SUITE_P(EveryType, ConversionLabel,
                         ::testing::Values(LabelCase{AlertType::HodBreak, U'H', "HOD Break"},
                                           LabelCase{AlertType::LodBreak, U'L', "LOD Break"},
                                           LabelCase{AlertType::VolumeAcceleration, U'V', "Volume Accel"},
                                           LabelCase{AlertType::TopReversal, U'T', "Top Reversal"},
                                           LabelCase{AlertType::BottomReversal, U'B', "Bottom Reversal"},
                                           LabelCase{AlertType::Squeeze, U'S', "Squeeze"},
                                           LabelCase{AlertType::MicroSqueeze, U'M', "Micro Squeeze"},
                                           LabelCase{AlertType::OpenMomentum, U'O', "Open Momentum"},
                                           LabelCase{AlertType::FadeEntry, U'F', "Fade Entry"},
                                           LabelCase{AlertType::HodReversal, U'R', "HOD Reversal"},
                                           LabelCase{AlertType::LodBounce, U'D', "LOD Bounce"}));

// A named case: the break count, the optional first break time, and the expected breaks per
// minute, absent when none is expected.
struct VelocityCase {
  const char* name;
  std::uint32_t break_count;
  std::optional<UtcDateTime> first_break;
  std::optional<double> velocity;
  friend void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.name; }
};

class ConversionBreakVelocity : public ::testing::TestWithParam<VelocityCase> {};

// The alert is at 14:30:00.250 UTC.
TEST_P(ConversionBreakVelocity, HodAndLodBreaks) {
  const VelocityCase& c = GetParam();
  // Each case runs for both a HOD break and a LOD break, which must give the same velocity and
  // count.
  for (AlertDetails details : {AlertDetails{HodBreak{.break_count = c.break_count, .first_break_ts = c.first_break}},
                               AlertDetails{LodBreak{.break_count = c.break_count, .first_break_ts = c.first_break}}}) {
    EvaluatedAlert alert = bare_alert(std::move(details));
    alert.enriched.base.timestamp = at(2024, 3, 1, 14, 30, 0, 250'000'000);
    const row::AlertRow row = convert::from_evaluated(alert);
    EXPECT_EQ(row.break_velocity, c.velocity);
    EXPECT_EQ(row.break_count, c.break_count);
  }
}

// Velocity is the break count over the whole seconds since the first break, taken in minutes:
// three breaks in 90 seconds give 3 / 1.5 = 2.0. It is absent for a single break, a missing first
// break, a first break at or after the alert, and a gap under one second, which drops to zero
// whole seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionBreakVelocity,
    ::testing::Values(VelocityCase{"ThreeIn90Seconds", 3, at(2024, 3, 1, 14, 28, 30, 250'000'000), 2.0},
                      VelocityCase{"OneBreak", 1, at(2024, 3, 1, 14, 28, 30), std::nullopt},
                      VelocityCase{"NoFirstBreak", 3, std::nullopt, std::nullopt},
                      VelocityCase{"FirstBreakAfterTheAlert", 3, at(2024, 3, 1, 14, 30, 30), std::nullopt},
                      VelocityCase{"FirstBreakAtTheAlert", 3, at(2024, 3, 1, 14, 30, 0, 250'000'000), std::nullopt},
                      VelocityCase{"UnderOneSecond", 3, at(2024, 3, 1, 14, 29, 59, 500'000'000), std::nullopt},
                      // 89.9 seconds count as 89.
                      VelocityCase{"FractionDropped", 2, at(2024, 3, 1, 14, 28, 30, 350'000'000), 2 / (89 / 60.0)}),
    [](const auto& info) { return std::string(info.param.name); });

// OpenMomentum keeps its break count but gets no velocity, and a HodReversal's break count is not
// copied at all.
TEST(ConversionBreakVelocity, OnlyForBreaks) {
  EvaluatedAlert alert = bare_alert({OpenMomentum{.break_count = 3}});
  const row::AlertRow row = convert::from_evaluated(alert);
  EXPECT_EQ(row.break_count, 3u);
  EXPECT_FALSE(row.break_velocity);
  EXPECT_FALSE(convert::from_evaluated(bare_alert({HodReversal{.break_count = 3}})).break_count);
}

// A named case: the alert details, the previous close to set, and the expected move from close.
struct CloseCase {
  const char* name;
  AlertDetails details;
  std::optional<double> previous_close;
  std::optional<double> move;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class ConversionMoveFromClose : public ::testing::TestWithParam<CloseCase> {};

// The price is 11.
TEST_P(ConversionMoveFromClose, Cases) {
  EvaluatedAlert alert = bare_alert(GetParam().details);
  alert.enriched.previous_close = GetParam().previous_close;
  EXPECT_EQ(convert::from_evaluated(alert).move_from_close, GetParam().move);
}

// The move is (price - close) / close × 100 at a price of 11. A close of 10 gives 10.0, and a
// close of 22 gives (11 - 22) / 22 × 100 = -50.0. Zero, negative, NaN and missing closes give no
// move, and so do details other than HOD and LOD breaks.
INSTANTIATE_TEST_SUITE_P(Cases, ConversionMoveFromClose,
                         ::testing::Values(CloseCase{"HodBreak", {HodBreak{}}, 10.0, 10.0},
                                           CloseCase{"LodBreak", {LodBreak{}}, 22.0, -50.0},
                                           CloseCase{"ZeroClose", {HodBreak{}}, 0.0, std::nullopt},
                                           CloseCase{"NegativeClose", {HodBreak{}}, -10.0, std::nullopt},
                                           CloseCase{"NaNClose", {HodBreak{}}, std::nan(""), std::nullopt},
                                           CloseCase{"NoClose", {HodBreak{}}, std::nullopt, std::nullopt},
                                           CloseCase{"NotABreak", {Squeeze{}}, 10.0, std::nullopt},
                                           CloseCase{"OpenMomentum", {OpenMomentum{}}, 10.0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A UTC instant and the text latest_news_ts should hold for it.
struct NewsTimeCase {
  UtcDateTime instant;
  const char* text;
  friend void PrintTo(const NewsTimeCase& c, std::ostream* os) { *os << c.text; }
};

class ConversionNewsTime : public ::testing::TestWithParam<NewsTimeCase> {};

TEST_P(ConversionNewsTime, Rfc3339InUtc) {
  EvaluatedAlert alert = bare_alert({HodBreak{}});
  alert.enriched.latest_news_ts = GetParam().instant;
  EXPECT_EQ(convert::from_evaluated(alert).latest_news_ts, GetParam().text);
}

// The fraction uses the fewest of 3, 6 or 9 digits that hold the nanoseconds exactly, and is left
// out at zero: 120 ms gives .120, 500 µs gives .000500, and 1 ns gives .000000001. Years below
// 1000 are padded to four digits, and the offset is written +00:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionNewsTime,
    ::testing::Values(NewsTimeCase{at(2024, 1, 2, 0, 0, 0), "2024-01-02T00:00:00+00:00"},
                      NewsTimeCase{at(2024, 1, 2, 9, 5, 7, 120'000'000), "2024-01-02T09:05:07.120+00:00"},
                      NewsTimeCase{at(2024, 1, 2, 9, 5, 7, 500'000), "2024-01-02T09:05:07.000500+00:00"},
                      NewsTimeCase{at(2024, 1, 2, 9, 5, 7, 123'456'789), "2024-01-02T09:05:07.123456789+00:00"},
                      NewsTimeCase{at(2024, 1, 2, 9, 5, 7, 1), "2024-01-02T09:05:07.000000001+00:00"},
                      NewsTimeCase{at(1999, 12, 31, 23, 59, 59), "1999-12-31T23:59:59+00:00"},
                      NewsTimeCase{at(24, 2, 29, 12, 0, 0), "0024-02-29T12:00:00+00:00"}));

// The row's times take the offset in force at each instant, so two instants
// either side of a daylight-saving change differ by one hour of offset.
TEST(ConversionLocalTime, OffsetAtEachInstant) {
  // The offsets expected below are those of New York.
  const testing::LocalZone zone("America/New_York");
  // Clocks went forward at 07:00 UTC on 10 March 2024 and back at 06:00 UTC
  // on 3 November 2024.
  struct Case {
    UtcDateTime instant;
    std::int32_t offset;
  };
  // Each pair sits one second either side of a change. The offset is in seconds and is negative
  // west of UTC.
  for (const Case& c : {Case{at(2024, 3, 10, 6, 59, 59), -5 * 3600}, Case{at(2024, 3, 10, 7, 0, 0), -4 * 3600},
                        Case{at(2024, 11, 3, 5, 59, 59), -4 * 3600}, Case{at(2024, 11, 3, 6, 0, 0), -5 * 3600}}) {
    // The same instant goes to the alert time, the bar time and the split date, so the three
    // conversions can be compared.
    EvaluatedAlert alert = bare_alert({HodBreak{.bar_timestamp = c.instant}});
    alert.enriched.base.timestamp = c.instant;
    alert.enriched.reverse_split_date = c.instant;
    const row::AlertRow row = convert::from_evaluated(alert);
    // The instant's seconds pass through unchanged and only the offset differs across a change;
    // the nanoseconds are zero here.
    EXPECT_EQ(row.timestamp, (LocalDateTime{c.instant.seconds, 0, c.offset}));
    EXPECT_EQ(row.bar_timestamp, (LocalDateTime{c.instant.seconds, 0, c.offset}));
    EXPECT_EQ(row.reverse_split_date, c.instant);  // kept in UTC
  }
}

}  // namespace
}  // namespace quorvane::convert
