// Decoding the evaluated alert record: its three flattened levels, their
// presence rules, the order in which failures are met, and the JSON text
// around them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/evaluated_body.hpp"

namespace quorvane {
namespace {

using testing::Body;
using testing::failure;
using testing::utc;
using Kind = EvaluatedAlertError::Kind;

// Decodes a body that must succeed. On failure it records a non-fatal failure with the error and
// the body text and returns a default record, so the test's later checks still run and fail
// instead of reading a failed result.
EvaluatedAlert decoded(const Body& body) {
  auto result = EvaluatedAlert::from_json(body.text());
  EXPECT_TRUE(result.ok()) << result.error().text() << "\n" << body.text();
  return result.ok() ? *std::move(result) : EvaluatedAlert{};
}

// Body() holds only the required keys. Every optional field must come out absent or default, and
// because the body has no alert_id, one is generated.
TEST(EvaluatedRecord, RequiredKeysOnly) {
  const EvaluatedAlert alert = decoded(Body());
  EXPECT_EQ(alert.recommendation, TradeRecommendation::TAKE);
  EXPECT_EQ(alert.confidence_score, 0.75);
  EXPECT_EQ(alert.total_points, 0);
  EXPECT_FALSE(alert.historical_win_rate);
  EXPECT_FALSE(alert.sample_size);
  EXPECT_TRUE(alert.reasoning.empty());
  EXPECT_EQ(alert.evaluation_latency_us, 1250u);
  const EnrichedAlert& enriched = alert.enriched;
  EXPECT_EQ(enriched.quality_tier, QualityTier::A);
  // Comparing with a record that sets only the tier and copies the base proves that every other
  // enriched field keeps its default.
  EXPECT_EQ(enriched, (EnrichedAlert{.quality_tier = QualityTier::A, .base = enriched.base}));
  const BaseAlert& base = enriched.base;
  // The body has no alert_id, so this is a generated identifier of 36 characters.
  EXPECT_EQ(base.alert_id.size(), 36u);
  EXPECT_EQ(base.symbol, "ACME");
  EXPECT_EQ(base.timestamp, utc(2024, 3, 1, 14, 30, 0));
  EXPECT_EQ(base.alert_type, AlertType::HodBreak);
  // Prices compare exactly as doubles, because 11.05 read from text and the literal 11.05 round to
  // the same value.
  EXPECT_EQ(base.price, 11.05);
  EXPECT_EQ(base.volume, 1234567);
  EXPECT_EQ(base.volume_ratio, 3.5);
  EXPECT_EQ(base.session, TradingSession::Regular);
  // The details are compared whole, so any field they leave unset must also be at its default.
  EXPECT_EQ(base.details, (AlertDetails{HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}));
  EXPECT_FALSE(base.data_source);
  EXPECT_FALSE(base.session_volume);
}

TEST(EvaluatedRecord, EveryKeySet) {
  const EvaluatedAlert alert = decoded(Body()
                                           .set("total_points", "42")
                                           .set("historical_win_rate", "0.61")
                                           .set("sample_size", "118")
                                           .set("reasoning", R"(["Strong volume","Clean break"])")
                                           .set("company_name", R"("Acme Robotics Inc.")")
                                           .set("industry", R"("Machinery")")
                                           .set("sector", R"("Industrials")")
                                           .set("avg_volume", "2400000")
                                           .set("gap_percent", "4.2")
                                           .set("previous_close", "10")
                                           .set("session_open", "10.42")
                                           .set("short_percent", "15.2")
                                           .set("market_cap", "450000000.0")
                                           .set("country", R"("US")")
                                           .set("float_shares", "12300000")
                                           .set("true_hod", "11.2")
                                           .set("watchlist_source", R"("gappers")")
                                           .set("reverse_split_date", R"("2023-11-20T00:00:00Z")")
                                           .set("is_etf", "false")
                                           .set("shortable_indicator", "1.0")
                                           .set("shortable_shares", "50000")
                                           .set("dollar_volume", "17250000.5")
                                           .set("has_breaking_news", "true")
                                           .set("breaking_news_keywords", R"(["contract"])")
                                           .set("news_sentiment", "0.42")
                                           .set("latest_news_ts", R"("2024-03-01T13:55:12.345Z")")
                                           .set("news_headline", R"("Acme wins contract")")
                                           .set("is_contract_news", "true")
                                           .set("subscription_type", R"("premium")")
                                           .set("alert_id", R"("id-1")")
                                           .set("data_source", R"("polygon")")
                                           .set("session_volume", "8765432"));
  EXPECT_EQ(alert.total_points, 42);
  EXPECT_EQ(alert.historical_win_rate, 0.61);
  EXPECT_EQ(alert.sample_size, 118);
  EXPECT_EQ(alert.reasoning, (std::vector<std::string>{"Strong volume", "Clean break"}));
  // The base is copied from the decoded record so that only the enriched fields are compared here.
  // The base keys are checked one by one below.
  EnrichedAlert expected{
      .quality_tier = QualityTier::A,
      .company_name = "Acme Robotics Inc.",
      .industry = "Machinery",
      .sector = "Industrials",
      .avg_volume = 2400000,
      .gap_percent = 4.2,
      .previous_close = 10.0,
      .session_open = 10.42,
      .short_percent = 15.2,
      .market_cap = 450000000.0,
      .country = "US",
      .float_shares = 12300000,
      .true_hod = 11.2,
      .watchlist_source = "gappers",
      .reverse_split_date = utc(2023, 11, 20, 0, 0, 0),
      .is_etf = false,
      .shortable_indicator = 1.0,
      .shortable_shares = 50000,
      .dollar_volume = 17250000.5,
      .has_breaking_news = true,
      .breaking_news_keywords = std::vector<std::string>{"contract"},
      .news_sentiment = 0.42f,
      .latest_news_ts = UtcDateTime{utc(2024, 3, 1, 13, 55, 12).seconds, 345'000'000},
      .news_headline = "Acme wins contract",
      .is_contract_news = true,
      .subscription_type = "premium",
      .base = alert.enriched.base,
  };
  EXPECT_EQ(alert.enriched, expected);
  // The alert_id given in the body replaces the generated one.
  EXPECT_EQ(alert.enriched.base.alert_id, "id-1");
  // data_source and session_volume are base fields, so they are checked here because the base was
  // copied into expected.
  EXPECT_EQ(alert.enriched.base.data_source, "polygon");
  EXPECT_EQ(alert.enriched.base.session_volume, 8765432);
}

// Keys of the three levels may stand in any order.
TEST(EvaluatedRecord, KeyOrderDoesNotMatter) {
  // The identifier is fixed because a body without one gets a fresh identifier on each decode, and
  // the two records would then never compare equal.
  Body body = Body().set("alert_id", R"("fixed")").set("country", R"("US")").set("total_points", "7");
  const EvaluatedAlert forward = decoded(body);
  // reversed() gives the same keys in the opposite order.
  EXPECT_EQ(decoded(body.reversed()), forward);
  // Levels interleaved: base, own, enriched, base, own...
  Body mixed;
  // The four erased keys are set again below, among keys of the other levels. The values match the
  // default body and the forward body, so only the order of keys differs.
  mixed.erase("symbol").erase("recommendation").erase("quality_tier").erase("price");
  mixed.set("alert_id", R"("fixed")")
      .set("symbol", R"("ACME")")
      .set("total_points", "7")
      .set("country", R"("US")")
      .set("recommendation", R"("TAKE")")
      .set("price", "11.05")
      .set("quality_tier", R"("A")");
  EXPECT_EQ(decoded(mixed), forward);
}

// A body without alert_id gets a fresh identifier each time, with the version digit 4 at position
// 14. A given identifier is kept as it stands, even when it is empty or not in UUID form.
TEST(EvaluatedRecord, AlertIdentifier) {
  const std::string first = decoded(Body()).enriched.base.alert_id;
  const std::string second = decoded(Body()).enriched.base.alert_id;
  EXPECT_NE(first, second);
  EXPECT_EQ(first[14], '4');
  EXPECT_EQ(decoded(Body().set("alert_id", R"("")")).enriched.base.alert_id, "");
  EXPECT_EQ(decoded(Body().set("alert_id", R"("not a uuid")")).enriched.base.alert_id, "not a uuid");
}

// A null value in an optional field decodes as absent, the same as leaving the key out, at each of
// the three levels.
TEST(EvaluatedRecord, NullGivesNoValueInOptionalFields) {
  const EvaluatedAlert alert = decoded(Body()
                                           .set("historical_win_rate", "null")
                                           .set("sample_size", "null")
                                           .set("company_name", "null")
                                           .set("breaking_news_keywords", "null")
                                           .set("reverse_split_date", "null")
                                           .set("session_volume", "null"));
  EXPECT_FALSE(alert.historical_win_rate);
  EXPECT_FALSE(alert.sample_size);
  EXPECT_FALSE(alert.enriched.company_name);
  EXPECT_FALSE(alert.enriched.breaking_news_keywords);
  EXPECT_FALSE(alert.enriched.reverse_split_date);
  EXPECT_FALSE(alert.enriched.base.session_volume);
}

// An integer text fills a double, and a negative volume is accepted. A float field takes the
// nearest float to a longer decimal. 1e39 is beyond the largest float and becomes infinity rather
// than an error. The largest u64 value decodes exactly.
TEST(EvaluatedRecord, Numbers) {
  EXPECT_EQ(decoded(Body().set("price", "12")).enriched.base.price, 12.0);
  EXPECT_EQ(decoded(Body().set("volume", "-5")).enriched.base.volume, -5);
  // 0.12345678901234567 has more digits than a float holds, so the field must equal the same
  // literal rounded to float.
  EXPECT_EQ(decoded(Body().set("news_sentiment", "0.12345678901234567")).enriched.news_sentiment, 0.12345678901234567f);
  EXPECT_EQ(decoded(Body().set("news_sentiment", "1e39")).enriched.news_sentiment, INFINITY);
  // 18446744073709551615 is 2^64 - 1, the largest u64.
  EXPECT_EQ(decoded(Body().set("evaluation_latency_us", "18446744073709551615")).evaluation_latency_us,
            18446744073709551615u);
}

// Timestamps are stored in UTC whatever offset the text gives.
TEST(EvaluatedRecord, Timestamps) {
  // -05:00 is five hours behind UTC.
  EXPECT_EQ(decoded(Body().set("timestamp", R"("2024-03-01T14:30:00-05:00")")).enriched.base.timestamp,
            utc(2024, 3, 1, 19, 30, 0));
  // A space in place of the T separator is accepted.
  EXPECT_EQ(decoded(Body().set("timestamp", R"("2024-03-01 14:30:00Z")")).enriched.base.timestamp,
            utc(2024, 3, 1, 14, 30, 0));
  // The offset can move the date: 20:00 at -05:00 is 01:00 UTC on the next day.
  EXPECT_EQ(decoded(Body().set("reverse_split_date", R"("2024-03-05T20:00:00-05:00")")).enriched.reverse_split_date,
            utc(2024, 3, 6, 1, 0, 0));
}

// Nothing relates the alert's type to the kind its details name.
TEST(EvaluatedRecord, AlertTypeAndDetailsMayDiffer) {
  // The alert type says lod_bounce while the details carry a squeeze tag with squeeze fields.
  const EvaluatedAlert alert =
      decoded(Body()
                  .set("alert_type", R"("lod_bounce")")
                  .details(R"({"type":"squeeze","apex_bars":6,"apex_price":11.3,"high_slope":-0.02,"low_slope":0.03,)"
                           R"("spread_pct":1.25,"vwap":10.9,"apex_vs_vwap_pct":3.67,"candles_analyzed":30,)"
                           R"("shape":"symmetric","message":"squeeze"})"));
  EXPECT_EQ(alert.enriched.base.alert_type, AlertType::LodBounce);
  // details.type() follows the details' own tag, not the alert_type key.
  EXPECT_EQ(alert.enriched.base.details.type(), AlertType::Squeeze);
}

// Unknown keys may repeat without a duplicate error and their values may nest. Keys match
// case-sensitively, so "Symbol" neither clashes with symbol nor changes it.
TEST(EvaluatedRecord, UnknownKeysAreIgnored) {
  const EvaluatedAlert plain = decoded(Body().set("alert_id", R"("x")"));
  EXPECT_EQ(decoded(Body()
                        .set("alert_id", R"("x")")
                        .add("extra", R"({"nested":[1,2,{"deep":null}]})")
                        .add("extra", "[true,false]")
                        .add("Symbol", R"("OTHER")")),
            plain);
}

// Objects and arrays may nest 127 levels deep, the record itself counting
// as the first, also under keys that no level uses.
TEST(EvaluatedRecord, DepthLimit) {
  // nested(n) gives n arrays, each inside the last. Under the record, which counts as level one,
  // nested(126) reaches 127 levels and decodes, while nested(127) reaches 128 and fails.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // failure() returns "decoded" for a body that decodes, so this body must succeed.
  EXPECT_EQ(failure(Body().add("extra", nested(126)).text()), "decoded");
  auto deep = EvaluatedAlert::from_json(Body().add("extra", nested(127)).text());
  ASSERT_FALSE(deep.ok());
  // One level more must fail with DepthLimit rather than with a syntax error.
  EXPECT_EQ(deep.error().kind, Kind::DepthLimit);
  // Inside the details the count works the same way: the record is level 1, the details object is
  // level 2, and 126 arrays make 128, one over the limit.
  auto in_details = EvaluatedAlert::from_json(
      Body().details(R"({"type":"hod_break","shape":)" + nested(126) + R"(,"previous_hod":1})").text());
  ASSERT_FALSE(in_details.ok());
  EXPECT_EQ(in_details.error().kind, Kind::DepthLimit);
}

// A body that must fail, the kind it must give and, when the message is not empty, its exact
// message.
struct FailureCase {
  const char* name;
  std::string body;
  std::string message;  // empty: the kind alone is checked
  Kind kind;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class EvaluatedRecordFailure : public ::testing::TestWithParam<FailureCase> {};

// Every row must fail. The kind is checked first, and the message is printed when the kind
// differs.
TEST_P(EvaluatedRecordFailure, Message) {
  auto result = EvaluatedAlert::from_json(GetParam().body);
  // If the body decodes when it should fail, the body is printed.
  ASSERT_FALSE(result.ok()) << GetParam().body;
  EXPECT_EQ(result.error().kind, GetParam().kind) << result.error().message;
  if (!GetParam().message.empty()) {
    EXPECT_EQ(result.error().message, GetParam().message);
  }
}

// Renders the body to text when the row is built.
FailureCase with(const char* name, Body body, std::string message, Kind kind) {
  return {name, body.text(), std::move(message), kind};
}

// Null is refused in every required field, and the message names the expected type. A number with
// a fraction or an exponent counts as floating point even when it is whole, and 1e3 is shown as
// 1000.0. 9223372036854775808 is 2^63, one past the largest i64, and 2147483648 is 2^31, one past
// the largest i32. A timestamp needs both a time and an offset. With two required keys gone,
// reasoning is the one reported, and session is reported before details. A repeated known key is a
// duplicate even after a null.
INSTANTIATE_TEST_SUITE_P(
    PresenceAndTypes, EvaluatedRecordFailure,
    ::testing::Values(
        with("TotalPointsNull", Body().set("total_points", "null"), "invalid type: unit value, expected i32",
             Kind::InvalidType),
        with("AlertIdNull", Body().set("alert_id", "null"), "invalid type: unit value, expected a string",
             Kind::InvalidType),
        with("ReasoningNull", Body().set("reasoning", "null"), "invalid type: unit value, expected a sequence",
             Kind::InvalidType),
        with("ReasoningElement", Body().set("reasoning", R"(["a",null])"),
             "invalid type: unit value, expected a string", Kind::InvalidType),
        with("ConfidenceNull", Body().set("confidence_score", "null"), "invalid type: unit value, expected f64",
             Kind::InvalidType),
        with("ConfidenceText", Body().set("confidence_score", R"("0.5")"),
             R"(invalid type: string "0.5", expected f64)", Kind::InvalidType),
        with("SymbolNull", Body().set("symbol", "null"), "invalid type: unit value, expected a string",
             Kind::InvalidType),
        with("VolumeFraction", Body().set("volume", "1.0"), "invalid type: floating point `1.0`, expected i64",
             Kind::InvalidType),
        with("VolumeExponent", Body().set("volume", "1e3"), "invalid type: floating point `1000.0`, expected i64",
             Kind::InvalidType),
        with("VolumeTooLarge", Body().set("volume", "9223372036854775808"),
             "invalid value: integer `9223372036854775808`, expected i64", Kind::InvalidValue),
        with("LatencyNegative", Body().set("evaluation_latency_us", "-1"), "invalid value: integer `-1`, expected u64",
             Kind::InvalidValue),
        with("SampleSizeTooLarge", Body().set("sample_size", "2147483648"),
             "invalid value: integer `2147483648`, expected i32", Kind::InvalidValue),
        with("EtfText", Body().set("is_etf", R"("yes")"), R"(invalid type: string "yes", expected a boolean)",
             Kind::InvalidType),
        with("HasNewsNumber", Body().set("has_breaking_news", "1"), "invalid type: integer `1`, expected a boolean",
             Kind::InvalidType),
        with("TimestampNull", Body().set("timestamp", "null"),
             "invalid type: unit value, expected an RFC 3339 formatted date and time string", Kind::InvalidType),
        with("TimestampNumber", Body().set("timestamp", "5"),
             "invalid type: integer `5`, expected an RFC 3339 formatted date and time string", Kind::InvalidType),
        with("TimestampWithoutOffset", Body().set("timestamp", R"("2024-03-01T14:30:00")"), "premature end of input",
             Kind::DateTime),
        with("DateAlone", Body().set("timestamp", R"("2024-03-01")"), "premature end of input", Kind::DateTime),
        with("NewsTimeBadSeparator", Body().set("latest_news_ts", R"("2024-03-01X14:30:00Z")"),
             "input contains invalid characters", Kind::DateTime),
        with("MissingOwnKey", Body().erase("reasoning").erase("evaluation_latency_us"), "missing field `reasoning`",
             Kind::MissingField),
        with("MissingTier", Body().erase("quality_tier"), "missing field `quality_tier`", Kind::MissingField),
        with("MissingBaseKey", Body().erase("session").erase("details"), "missing field `session`", Kind::MissingField),
        with("MissingDetails", Body().erase("details"), "missing field `details`", Kind::MissingField),
        with("DuplicateSymbol", Body().add("symbol", "5"), "duplicate field `symbol`", Kind::DuplicateField),
        with("DuplicateTier", Body().add("quality_tier", R"("B")"), "duplicate field `quality_tier`",
             Kind::DuplicateField),
        with("DuplicateRecommendation", Body().add("recommendation", "null"), "duplicate field `recommendation`",
             Kind::DuplicateField),
        with("DuplicateOptionalAfterNull", Body().set("country", "null").add("country", R"("US")"),
             "duplicate field `country`", Kind::DuplicateField)),
    [](const auto& info) { return std::string(info.param.name); });

// Own keys fail where they stand in the text; then a missing own key; then
// the enriched level, then the base level; trailing characters last.
INSTANTIATE_TEST_SUITE_P(
    FailureOrder, EvaluatedRecordFailure,
    ::testing::Values(
        with("OwnValueBeforeLaterMalformedText", Body().set("confidence_score", R"("x")").add("extra", "[1,}"),
             R"(invalid type: string "x", expected f64)", Kind::InvalidType),
        with("MalformedTextBeforeLaterOwnValue",
             Body().erase("confidence_score").add("extra", "[1,}").add("confidence_score", R"("x")"), "", Kind::Syntax),
        with("MalformedUnknownValue", Body().add("extra", "{\"a\":}"), "", Kind::Syntax),
        with("MissingOwnBeforeEnriched", Body().erase("evaluation_latency_us").set("quality_tier", R"("Z")"),
             "missing field `evaluation_latency_us`", Kind::MissingField),
        with("EnrichedBeforeBase", Body().set("price", R"("x")").set("country", "1"),
             "invalid type: integer `1`, expected a string", Kind::InvalidType),
        with("EnrichedBeforeMissingBase", Body().erase("symbol").set("avg_volume", "1.5"),
             "invalid type: floating point `1.5`, expected i64", Kind::InvalidType),
        with("MissingTierBeforeBase", Body().erase("quality_tier").set("price", R"("x")"),
             "missing field `quality_tier`", Kind::MissingField),
        with("BaseValueBeforeMissingBase", Body().erase("session").set("details", "5"),
             "invalid type: integer `5`, expected internally tagged enum AlertDetails", Kind::InvalidType),
        FailureCase{"DetailsBeforeTrailing", Body().set("details", "[]").text() + "x", "missing field `type`",
                    Kind::MissingField}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty or whitespace-only text and a leading byte-order mark fail as text. An array, null or
// string where the record belongs is a type error naming struct EvaluatedAlert. Anything after a
// complete object, even a second object, is TrailingCharacters, while a body cut short is Syntax.
// Ill-formed UTF-8 fails as text in a known value, in an ignored value and in a key alike.
INSTANTIATE_TEST_SUITE_P(
    Text, EvaluatedRecordFailure,
    ::testing::Values(
        FailureCase{"Empty", "", "", Kind::Syntax}, FailureCase{"WhiteSpaceOnly", " \n\t\r", "", Kind::Syntax},
        FailureCase{"ByteOrderMark", "\xEF\xBB\xBF" + Body().text(), "", Kind::Syntax},
        FailureCase{"Array", "[" + Body().text() + "]", "invalid type: sequence, expected struct EvaluatedAlert",
                    Kind::InvalidType},
        FailureCase{"Null", "null", "invalid type: unit value, expected struct EvaluatedAlert", Kind::InvalidType},
        FailureCase{"String", R"("body")", R"(invalid type: string "body", expected struct EvaluatedAlert)",
                    Kind::InvalidType},
        FailureCase{"Unterminated", Body().text().substr(0, 60), "", Kind::Syntax},
        FailureCase{"TrailingCharacter", Body().text() + " x", "", Kind::TrailingCharacters},
        FailureCase{"SecondObject", Body().text() + "{}", "", Kind::TrailingCharacters},
        FailureCase{"InvalidUtf8InValue", Body().set("country", "\"U\xC3\"").text(), "", Kind::Syntax},
        FailureCase{"InvalidUtf8InUnknownValue", Body().add("extra", "[\"\xFF\"]").text(), "", Kind::Syntax},
        FailureCase{"InvalidUtf8InKey", Body().add("k\xC0\xAF", "1").text(), "", Kind::Syntax}),
    [](const auto& info) { return std::string(info.param.name); });

// Space, tab, carriage return and newline around the object are allowed, unlike the byte-order
// mark.
TEST(EvaluatedRecord, WhiteSpaceAroundTheObject) { EXPECT_EQ(failure(" \t\r\n" + Body().text() + "\n"), "decoded"); }

TEST(EvaluatedRecord, FailurePosition) {
  auto result = EvaluatedAlert::from_json("{\n  \"recommendation\": \"TAKE\",\n  \"confidence_score\": true\n}");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "invalid type: boolean `true`, expected f64");
  EXPECT_EQ(result.error().line, 3u);
  EXPECT_EQ(result.error().text(),
            "invalid type: boolean `true`, expected f64 at line 3 column " + std::to_string(result.error().column));
}

}  // namespace
}  // namespace quorvane
