// The details of an evaluated alert: the tag, the object form and the array
// form of every variant, and their failures.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/evaluated_body.hpp"

namespace quorvane {
namespace {

using testing::Body;
using testing::utc;
using Kind = EvaluatedAlertError::Kind;

// One success case: a label, the raw details JSON, and the AlertDetails value it must parse to.
// Each expected value is built from a single braced alternative, so a case fixes both the variant
// and every one of its fields.
struct DetailsCase {
  const char* name;
  std::string raw;
  AlertDetails expected;
  // gtest calls PrintTo whenever it shows a parameter. Printing only the label keeps failure
  // output to the case name and leaves out the long raw JSON and the expected struct.
  friend void PrintTo(const DetailsCase& c, std::ostream* os) { *os << c.name; }
};

// Each INSTANTIATE_TEST_SUITE_P for this fixture runs the single Reads test over its own list. The
// name lambda in each one turns the case label into the test-name suffix, so labels must be unique
// within one instantiation.
class EvaluatedDetails : public ::testing::TestWithParam<DetailsCase> {};

// Every success case goes through this one check, whatever its variant or form.
TEST_P(EvaluatedDetails, Reads) {
  // The details text is not parsed on its own. It goes into the details slot of an alert body and
  // is read through EvaluatedAlert::from_json, so each case also passes through the surrounding
  // envelope and must land at enriched.base.details.
  auto result = EvaluatedAlert::from_json(Body().details(GetParam().raw).text());
  // On a failed parse, ASSERT ends the test before the result is dereferenced. It also streams the
  // parser's message, so the reason shows in the failure output.
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Comparing the variant alone first makes a wrong-variant parse show as its own failure, apart
  // from a field mismatch caught by the next check.
  EXPECT_EQ(result->enriched.base.details.type(), GetParam().expected.type());
  // The whole-value comparison covers every field. That includes optional fields, which must stay
  // empty when the input leaves them out or gives null.
  EXPECT_TRUE(result->enriched.base.details == GetParam().expected);
}

// Matches the two-string signals arrays in the top-reversal inputs, in the same order as they are
// written there.
const std::vector<std::string> kSignals = {"rsi_divergence", "volume_climax"};
// 14:30:00 at offset -05:00 is 19:30:00 UTC. A timestamp written with an offset must therefore
// equal this UTC instant, so parsing applies the offset.
const UtcDateTime kBar = utc(2024, 3, 1, 19, 30, 0);  // written 14:30:00-05:00

// HodBreak cases. The tag may be the string name or the integer position 0, and it may appear
// anywhere among the keys. An object may omit or null any of the five trailing optional fields.
// Unknown keys are skipped whatever their value, even when repeated or when they differ from a
// real key only in case. An array puts the tag first and lists the fields in declaration order,
// the same order as the positional initializers here. Its trailing optional elements may be cut
// off or given as null. An integer such as 10 is read into a double field as 10.0.
INSTANTIATE_TEST_SUITE_P(
    HodBreak, EvaluatedDetails,
    ::testing::Values(
        DetailsCase{"Object",
                    R"({"type":"hod_break","previous_hod":10.5,"percent_above_hod":1.2,"break_count":3})",
                    {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"TagLast",
                    R"({"previous_hod":10.5,"percent_above_hod":1.2,"break_count":3,"type":"hod_break"})",
                    {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"TagPosition",
                    R"({"type":0,"previous_hod":10,"percent_above_hod":1.2,"break_count":3})",
                    {HodBreak{.previous_hod = 10.0, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"EveryField",
                    R"({"type":"hod_break","previous_hod":10.5,"percent_above_hod":1.2,"break_count":3,)"
                    R"("bar_timestamp":"2024-03-01T14:30:00-05:00","first_break_ts":"2024-03-01T19:00:00Z",)"
                    R"("acceleration_ratio":2.5,"om_tier":"A","vwap_distance_pct":-1.5})",
                    {HodBreak{10.5, 1.2, 3, kBar, utc(2024, 3, 1, 19, 0, 0), 2.5, "A", -1.5}}},
        DetailsCase{
            "NullOptional",
            R"({"type":"hod_break","previous_hod":10.5,"percent_above_hod":1.2,"break_count":3,"om_tier":null})",
            {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"UnknownKeysSkipped",
                    R"({"type":"hod_break","shape":{"a":[1]},"previous_hod":10.5,"shape":[null],)"
                    R"("percent_above_hod":1.2,"shape":null,"break_count":3,"Break_Count":"x"})",
                    {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"Array",
                    R"(["hod_break",10.5,1.2,3])",
                    {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"ArrayOfNulls",
                    R"(["hod_break",10.5,1.2,3,null,null,null,null,null])",
                    {HodBreak{.previous_hod = 10.5, .percent_above_hod = 1.2, .break_count = 3}}},
        DetailsCase{"FullArray",
                    R"([0,10.5,1.2,3,"2024-03-01T14:30:00-05:00","2024-03-01T19:00:00Z",2.5,"A",-1.5])",
                    {HodBreak{10.5, 1.2, 3, kBar, utc(2024, 3, 1, 19, 0, 0), 2.5, "A", -1.5}}}),
    [](const auto& info) { return std::string(info.param.name); });

// LodBreak takes position 1 and OpenMomentum position 7. The LodBreak array stops after
// bar_timestamp, so its later optionals stay empty, including the vwap_distance_pct that the
// object case sets. The OpenMomentum object shows that float_shares is signed and takes -900. Its
// array needs only the tier and the three numbers before its optional fields.
INSTANTIATE_TEST_SUITE_P(
    Breaks, EvaluatedDetails,
    ::testing::Values(
        DetailsCase{
            "LodBreakObject",
            R"({"type":"lod_break","previous_lod":5,"percent_below_lod":2.0,"break_count":1,)"
            R"("vwap_distance_pct":-3.5})",
            {LodBreak{.previous_lod = 5.0, .percent_below_lod = 2.0, .break_count = 1, .vwap_distance_pct = -3.5}}},
        DetailsCase{"LodBreakArray",
                    R"([1,5,2.0,1,"2024-03-01T14:30:00-05:00"])",
                    {LodBreak{.previous_lod = 5.0, .percent_below_lod = 2.0, .break_count = 1, .bar_timestamp = kBar}}},
        DetailsCase{"OpenMomentumByPosition",
                    R"({"type":7,"tier":"A+","previous_hod":10,"percent_above_hod":10,"break_count":2,)"
                    R"("float_shares":-900})",
                    {OpenMomentum{.tier = "A+",
                                  .previous_hod = 10.0,
                                  .percent_above_hod = 10.0,
                                  .break_count = 2,
                                  .float_shares = -900}}},
        DetailsCase{"OpenMomentumArray",
                    R"(["open_momentum","B",10,10,2])",
                    {OpenMomentum{.tier = "B", .previous_hod = 10.0, .percent_above_hod = 10.0, .break_count = 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// VolumeAcceleration has position 2. Its early_volume_avg is signed, so -500 is accepted. The
// sixth field (3.1 in the full array) may be left out of an object, but an array must still reach
// it. A null there is accepted, while stopping one element earlier fails, as an ArrayLength case
// shows. The full array also fills bar_timestamp and a trailing 0.8, in the same order as the
// positional initializer.
INSTANTIATE_TEST_SUITE_P(
    VolumeAcceleration, EvaluatedDetails,
    ::testing::Values(DetailsCase{"ObjectWithoutPriceChange",
                                  R"({"type":"volume_acceleration","acceleration_ratio":4.5,"early_volume_avg":-500,)"
                                  R"("recent_volume_avg":2000,"recent_volume_total":60000,"window_seconds":300})",
                                  {VolumeAcceleration{.acceleration_ratio = 4.5,
                                                      .early_volume_avg = -500,
                                                      .recent_volume_avg = 2000,
                                                      .recent_volume_total = 60000,
                                                      .window_seconds = 300}}},
                      DetailsCase{"ArrayWithNullPriceChange",
                                  R"(["volume_acceleration",4.5,-500,2000,60000,300,null])",
                                  {VolumeAcceleration{.acceleration_ratio = 4.5,
                                                      .early_volume_avg = -500,
                                                      .recent_volume_avg = 2000,
                                                      .recent_volume_total = 60000,
                                                      .window_seconds = 300}}},
                      DetailsCase{"FullArray",
                                  R"([2,4.5,-500,2000,60000,300,3.1,"2024-03-01T14:30:00-05:00",0.8])",
                                  {VolumeAcceleration{4.5, -500, 2000, 60000, 300, 3.1, kBar, 0.8}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ten Squeeze fields as object members, without braces. Callers splice them in after the tag
// text and add the closing brace themselves.
constexpr const char* kSqueezeFields =
    R"("apex_bars":6,"apex_price":11.3,"high_slope":-0.02,"low_slope":0.03,"spread_pct":1.25,"vwap":10.9,)"
    R"("apex_vs_vwap_pct":3.67,"candles_analyzed":30,"shape":"symmetric","message":"tight")";
// The same ten values as array elements, in the same order as the keys above. An object case and
// an array case built from these two must therefore parse to equal values.
constexpr const char* kSqueezeElements = R"(6,11.3,-0.02,0.03,1.25,10.9,3.67,30,"symmetric","tight")";

// Positional initialization follows declaration order, which is also the array order. This value
// matches kSqueezeElements field for field and leaves bar_timestamp and vwap_distance_pct empty.
Squeeze squeeze() { return {6, 11.3, -0.02, 0.03, 1.25, 10.9, 3.67, 30, "symmetric", "tight"}; }
// MicroSqueeze shares its first ten fields with Squeeze. The remaining fields stay at their
// defaults here, which the object and ten-element array cases below rely on.
MicroSqueeze micro_squeeze() { return {6, 11.3, -0.02, 0.03, 1.25, 10.9, 3.67, 30, "symmetric", "tight"}; }

// Squeeze is tagged only by name here, while the MicroSqueeze full array uses position 6 and fills
// all sixteen elements. Each lambda starts from the shared base value and sets only the extra
// fields its full array carries.
INSTANTIATE_TEST_SUITE_P(
    Squeezes, EvaluatedDetails,
    ::testing::Values(
        DetailsCase{"SqueezeObject", std::string(R"({"type":"squeeze",)") + kSqueezeFields + "}", {squeeze()}},
        DetailsCase{"SqueezeArray", std::string(R"(["squeeze",)") + kSqueezeElements + "]", {squeeze()}},
        DetailsCase{"SqueezeFullArray",
                    std::string(R"(["squeeze",)") + kSqueezeElements + R"(,"2024-03-01T14:30:00-05:00",0.9])",
                    {[] {
                      Squeeze s = squeeze();
                      // kBar is the UTC form of the offset timestamp that follows the ten shared
                      // elements in the array text.
                      s.bar_timestamp = kBar;
                      s.vwap_distance_pct = 0.9;
                      return s;
                    }()}},
        DetailsCase{"MicroSqueezeDefaults",
                    std::string(R"({"type":"micro_squeeze",)") + kSqueezeFields + "}",
                    {micro_squeeze()}},
        DetailsCase{
            "MicroSqueezeShortArray", std::string(R"(["micro_squeeze",)") + kSqueezeElements + "]", {micro_squeeze()}},
        DetailsCase{"MicroSqueezeFullArray",
                    std::string(R"([6,)") + kSqueezeElements + R"(,"2024-03-01T14:30:00-05:00",0.9,0.8,15000,2,0.5])",
                    {[] {
                      // The assignments follow the order of the extra array elements: timestamp,
                      // then the two r-squared values, average volume, squeeze count and vwap
                      // distance.
                      MicroSqueeze s = micro_squeeze();
                      s.bar_timestamp = kBar;
                      s.high_r_squared = 0.9;
                      s.low_r_squared = 0.8;
                      s.avg_volume = 15000;
                      s.squeeze_count = 2;
                      s.vwap_distance_pct = 0.5;
                      return s;
                    }()}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reversal-style variants. In an object, TopReversal requires signals even when empty, while rsi
// and the trailing vwap distance are optional. Its hod_breaks accepts 4294967296, so that count is
// wider than 32 bits. Its array must reach message, so rsi is given as null before it. HodReversal
// and LodBounce accept any session string. HodReversal may omit signals, which then keep the
// struct default. A short LodBounce array may stop right after message. FadeEntry's full array
// uses position 8 and LodBounce's uses position 10.
INSTANTIATE_TEST_SUITE_P(
    Reversals, EvaluatedDetails,
    ::testing::Values(
        DetailsCase{
            "TopReversalRequiredOnly",
            R"({"type":"top_reversal","tier":"A","gain_from_recent_low_pct":35,"hod":11.6,"hod_breaks":2,)"
            R"("signals":[],"message":"top"})",
            {TopReversal{.tier = "A", .gain_from_recent_low_pct = 35, .hod = 11.6, .hod_breaks = 2, .message = "top"}}},
        DetailsCase{"TopReversalWideCount",
                    R"({"type":"top_reversal","tier":"A","gain_from_recent_low_pct":35,"hod":11.6,)"
                    R"("hod_breaks":4294967296,"signals":["rsi_divergence","volume_climax"],"message":"top"})",
                    {TopReversal{.tier = "A",
                                 .gain_from_recent_low_pct = 35,
                                 .hod = 11.6,
                                 .hod_breaks = 4294967296u,
                                 .signals = kSignals,
                                 .message = "top"}}},
        DetailsCase{"TopReversalArray",
                    R"(["top_reversal","A",35,11.6,2,["rsi_divergence","volume_climax"],null,"top"])",
                    {TopReversal{.tier = "A",
                                 .gain_from_recent_low_pct = 35,
                                 .hod = 11.6,
                                 .hod_breaks = 2,
                                 .signals = kSignals,
                                 .message = "top"}}},
        DetailsCase{"TopReversalFullArray",
                    R"([3,"A",35,11.6,2,[],71.5,"top",9.0])",
                    {TopReversal{"A", 35, 11.6, 2, {}, 71.5, "top", 9.0}}},
        DetailsCase{"BottomReversalArray",
                    R"(["bottom_reversal","B",22,10.2,1,["hammer"],null,"bottom"])",
                    {BottomReversal{.tier = "B",
                                    .decline_from_recent_high_pct = 22,
                                    .lod = 10.2,
                                    .lod_breaks = 1,
                                    .signals = {"hammer"},
                                    .message = "bottom"}}},
        DetailsCase{"BottomReversalObject",
                    R"({"type":"bottom_reversal","tier":"B","decline_from_recent_high_pct":22,"lod":10.2,)"
                    R"("lod_breaks":1,"signals":["hammer"],"rsi":28.0,"message":"bottom","vwap_distance_pct":-9})",
                    {BottomReversal{"B", 22, 10.2, 1, {"hammer"}, 28.0, "bottom", -9.0}}},
        DetailsCase{"FadeEntryObject",
                    R"({"type":"fade_entry","gain_from_recent_low_pct":42.5,"hod":12,"hod_breaks":3,)"
                    R"("wait_minutes":15,"red_candle_body_pct":63.5,"message":"fade"})",
                    {FadeEntry{.gain_from_recent_low_pct = 42.5,
                               .hod = 12,
                               .hod_breaks = 3,
                               .wait_minutes = 15,
                               .red_candle_body_pct = 63.5,
                               .message = "fade"}}},
        DetailsCase{"FadeEntryArray",
                    R"(["fade_entry",42.5,12,3,15,null,null,63.5,"fade"])",
                    {FadeEntry{.gain_from_recent_low_pct = 42.5,
                               .hod = 12,
                               .hod_breaks = 3,
                               .wait_minutes = 15,
                               .red_candle_body_pct = 63.5,
                               .message = "fade"}}},
        DetailsCase{"FadeEntryFullArray",
                    R"([8,42.5,12,3,15,12300000,81.2,63.5,"fade",6.0])",
                    {FadeEntry{42.5, 12, 3, 15, 12300000, 81.2, 63.5, "fade", 6.0}}},
        DetailsCase{
            "HodReversalDefaults",
            R"({"type":"hod_reversal","gain_pct":18.5,"hod":11.4,"break_count":4,"session":"whatever",)"
            R"("message":"reversal"})",
            {HodReversal{
                .gain_pct = 18.5, .hod = 11.4, .break_count = 4, .session = "whatever", .message = "reversal"}}},
        DetailsCase{"HodReversalArray",
                    R"(["hod_reversal",18.5,11.4,4,"regular",null,null,["a","b"],"reversal"])",
                    {HodReversal{.gain_pct = 18.5,
                                 .hod = 11.4,
                                 .break_count = 4,
                                 .session = "regular",
                                 .signals = {"a", "b"},
                                 .message = "reversal"}}},
        DetailsCase{"LodBounceDefaults",
                    R"({"type":"lod_bounce","decline_pct":12.5,"lod":10.5,"break_count":2,"session":"premarket",)"
                    R"("signals":["hammer"],"message":"bounce","vwap_distance_pct":-1.25})",
                    {LodBounce{.decline_pct = 12.5,
                               .lod = 10.5,
                               .break_count = 2,
                               .session = "premarket",
                               .signals = {"hammer"},
                               .message = "bounce",
                               .vwap_distance_pct = -1.25}}},
        DetailsCase{
            "LodBounceShortArray",
            R"(["lod_bounce",12.5,10.5,2,"premarket",null,null,[],"bounce"])",
            {LodBounce{
                .decline_pct = 12.5, .lod = 10.5, .break_count = 2, .session = "premarket", .message = "bounce"}}},
        DetailsCase{"LodBounceFullArray",
                    R"([10,12.5,10.5,2,"afterhours",9000000,31.0,["hammer"],"bounce",4.0,-1.25])",
                    {LodBounce{12.5, 10.5, 2, "afterhours", 9000000, 31.0, {"hammer"}, "bounce", 4.0, -1.25}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One failure case: the raw details text, the exact message the parser must produce, and the error
// kind. Messages are matched in full, so any change of wording in the parser breaks these cases.
struct DetailsFailure {
  const char* name;
  std::string raw;
  std::string message;
  Kind kind;
  // Prints only the label, as DetailsCase does.
  friend void PrintTo(const DetailsFailure& c, std::ostream* os) { *os << c.name; }
};

// Each instantiation for this fixture runs the single Message test over its cases.
class EvaluatedDetailsFailure : public ::testing::TestWithParam<DetailsFailure> {};

// Uses the same envelope as Reads. The error raised inside details must therefore reach the caller
// of EvaluatedAlert::from_json with its message and kind as the details parser set them.
TEST_P(EvaluatedDetailsFailure, Message) {
  auto result = EvaluatedAlert::from_json(Body().details(GetParam().raw).text());
  // ASSERT_FALSE ends the test if the parse succeeds, so error() is only read on a failed result.
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, GetParam().message);
  EXPECT_EQ(result.error().kind, GetParam().kind);
}

// Builds the expected wording for arrays that stop too early. For example, length_text("HodBreak",
// 8) gives "struct variant AlertDetails::HodBreak with 8 elements". The count is every field of
// the variant, optional ones included; arrays that run too long get "N elements in sequence"
// wording instead.
std::string length_text(const char* variant, int fields) {
  return std::string("struct variant AlertDetails::") + variant + " with " + std::to_string(fields) + " elements";
}

// Tag failures. Positions 0 to 10 are valid: 11 or 12 is an invalid value, while a negative,
// fractional, null or object tag is the wrong type. Names are case sensitive, and the
// unknown-variant message lists every name in position order. A second type key is a duplicate
// even with the same value, but a bad first tag is reported before the repeat is reached. In
// TagBeforeFields the bad tag is reported over an earlier bad field, so the tag is resolved before
// field values are checked. An object with no type and an empty array both report the missing tag.
INSTANTIATE_TEST_SUITE_P(
    Tag, EvaluatedDetailsFailure,
    ::testing::Values(
        DetailsFailure{"PositionTooLarge", R"({"type":11})",
                       "invalid value: integer `11`, expected variant index 0 <= i < 11", Kind::InvalidValue},
        DetailsFailure{"NegativePosition", R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier",
                       Kind::InvalidType},
        DetailsFailure{"FractionalPosition", R"([1.0])",
                       "invalid type: floating point `1.0`, expected variant identifier", Kind::InvalidType},
        DetailsFailure{"NullTag", R"({"type":null})", "invalid type: unit value, expected variant identifier",
                       Kind::InvalidType},
        DetailsFailure{"ObjectTag", R"({"type":{}})", "invalid type: map, expected variant identifier",
                       Kind::InvalidType},
        DetailsFailure{"CapitalTag", R"({"type":"HOD_BREAK"})",
                       "unknown variant `HOD_BREAK`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, "
                       "`top_reversal`, `bottom_reversal`, `squeeze`, `micro_squeeze`, `open_momentum`, "
                       "`fade_entry`, `hod_reversal`, `lod_bounce`",
                       Kind::UnknownVariant},
        DetailsFailure{"TwoTags", R"({"type":"hod_break","previous_hod":1,"type":"hod_break"})",
                       "duplicate field `type`", Kind::DuplicateField},
        DetailsFailure{"BadTagBeforeSecondTag", R"({"type":"nope","type":"hod_break"})",
                       "unknown variant `nope`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, "
                       "`top_reversal`, `bottom_reversal`, `squeeze`, `micro_squeeze`, `open_momentum`, "
                       "`fade_entry`, `hod_reversal`, `lod_bounce`",
                       Kind::UnknownVariant},
        DetailsFailure{"TagBeforeFields", R"({"previous_hod":"x","type":12})",
                       "invalid value: integer `12`, expected variant index 0 <= i < 11", Kind::InvalidValue},
        DetailsFailure{"NoTag", R"({"previous_hod":10.5})", "missing field `type`", Kind::MissingField},
        DetailsFailure{"EmptyArray", "[]", "missing field `type`", Kind::MissingField},
        DetailsFailure{"String", R"("hod_break")",
                       R"(invalid type: string "hod_break", expected internally tagged enum AlertDetails)",
                       Kind::InvalidType},
        DetailsFailure{"Null", "null", "invalid type: unit value, expected internally tagged enum AlertDetails",
                       Kind::InvalidType}),
    [](const auto& info) { return std::string(info.param.name); });

// Field failures in object form. A missing required field is reported by the first one in
// declaration order, but only after the keys present have been read: a bad break_count is reported
// even though previous_hod is also missing. Integer fields reject fractions, even 3.0, and values
// outside their type's range, such as 4294967296 for u32 or 2^63 for i64. The counts in FadeEntry,
// HodReversal and LodBounce are u32, unlike the usize counts of the two reversals. Optional fields
// take null, but required and defaulted fields reject it. A repeated key is a duplicate even when
// its first value was null.
INSTANTIATE_TEST_SUITE_P(
    Fields, EvaluatedDetailsFailure,
    ::testing::Values(
        DetailsFailure{"MissingCount", R"({"type":"hod_break","previous_hod":10.5,"percent_above_hod":1.2})",
                       "missing field `break_count`", Kind::MissingField},
        DetailsFailure{"FirstMissingInOrder", R"({"type":"hod_break","percent_above_hod":1.2})",
                       "missing field `previous_hod`", Kind::MissingField},
        DetailsFailure{"CountWithFraction", R"({"type":"hod_break","break_count":3.0})",
                       "invalid type: floating point `3.0`, expected u32", Kind::InvalidType},
        DetailsFailure{"CountTooLarge", R"({"type":"hod_break","break_count":4294967296})",
                       "invalid value: integer `4294967296`, expected u32", Kind::InvalidValue},
        DetailsFailure{"CountNegative", R"({"type":"lod_break","break_count":-1})",
                       "invalid value: integer `-1`, expected u32", Kind::InvalidValue},
        DetailsFailure{"RepeatedAfterNull", R"({"type":"hod_break","om_tier":null,"om_tier":"A"})",
                       "duplicate field `om_tier`", Kind::DuplicateField},
        DetailsFailure{"RequiredNull", R"({"type":"hod_break","previous_hod":null})",
                       "invalid type: unit value, expected f64", Kind::InvalidType},
        DetailsFailure{"DefaultedNull",
                       std::string(R"({"type":"micro_squeeze",)") + kSqueezeFields + R"(,"squeeze_count":null})",
                       "invalid type: unit value, expected u32", Kind::InvalidType},
        DetailsFailure{"CandlesNegative", R"({"type":"squeeze","candles_analyzed":-1})",
                       "invalid value: integer `-1`, expected usize", Kind::InvalidValue},
        DetailsFailure{"ShapeNumber", R"({"type":"squeeze","shape":5})", "invalid type: integer `5`, expected a string",
                       Kind::InvalidType},
        DetailsFailure{"VolumeAverageTooLarge",
                       R"({"type":"volume_acceleration","early_volume_avg":9223372036854775808})",
                       "invalid value: integer `9223372036854775808`, expected i64", Kind::InvalidValue},
        DetailsFailure{"BarTimeNumber", R"({"type":"hod_break","bar_timestamp":5})",
                       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
                       Kind::InvalidType},
        DetailsFailure{"BarTimeWithoutOffset", R"({"type":"hod_break","bar_timestamp":"2024-03-01T14:30:00"})",
                       "premature end of input", Kind::DateTime},
        DetailsFailure{"TopReversalNoSignals",
                       R"({"type":"top_reversal","tier":"A","gain_from_recent_low_pct":35,"hod":11.6,"hod_breaks":2,)"
                       R"("message":"top"})",
                       "missing field `signals`", Kind::MissingField},
        DetailsFailure{
            "TopReversalNoTierNoMessage",
            R"({"type":"top_reversal","gain_from_recent_low_pct":35,"hod":11.6,"hod_breaks":2,"signals":[]})",
            "missing field `tier`", Kind::MissingField},
        DetailsFailure{"FadeEntryFirstMissing", R"({"type":"fade_entry","message":"x"})",
                       "missing field `gain_from_recent_low_pct`", Kind::MissingField},
        DetailsFailure{"UsizeNegative", R"({"type":"top_reversal","hod_breaks":-1})",
                       "invalid value: integer `-1`, expected usize", Kind::InvalidValue},
        DetailsFailure{"UsizeFraction", R"({"type":"bottom_reversal","lod_breaks":1.5})",
                       "invalid type: floating point `1.5`, expected usize", Kind::InvalidType},
        DetailsFailure{"FadeEntryWideCount", R"({"type":"fade_entry","hod_breaks":4294967296})",
                       "invalid value: integer `4294967296`, expected u32", Kind::InvalidValue},
        DetailsFailure{"HodReversalWideCount", R"({"type":"hod_reversal","break_count":4294967296})",
                       "invalid value: integer `4294967296`, expected u32", Kind::InvalidValue},
        DetailsFailure{"LodBounceWideCount", R"({"type":"lod_bounce","break_count":4294967296})",
                       "invalid value: integer `4294967296`, expected u32", Kind::InvalidValue},
        DetailsFailure{"WaitNegative", R"({"type":"fade_entry","wait_minutes":-1})",
                       "invalid value: integer `-1`, expected u64", Kind::InvalidValue},
        DetailsFailure{"WaitFraction", R"({"type":"fade_entry","wait_minutes":2.5})",
                       "invalid type: floating point `2.5`, expected u64", Kind::InvalidType},
        DetailsFailure{"DefaultSignalsNull", R"({"type":"hod_reversal","signals":null})",
                       "invalid type: unit value, expected a sequence", Kind::InvalidType},
        DetailsFailure{"DefaultVwapNull", R"({"type":"lod_bounce","vwap_distance_pct":null})",
                       "invalid type: unit value, expected f64", Kind::InvalidType},
        DetailsFailure{"SignalNotText", R"({"type":"top_reversal","signals":["a",1]})",
                       "invalid type: integer `1`, expected a string", Kind::InvalidType},
        DetailsFailure{"SignalNull", R"({"type":"hod_reversal","signals":[null]})",
                       "invalid type: unit value, expected a string", Kind::InvalidType}),
    [](const auto& info) { return std::string(info.param.name); });

// Array-length failures. A short array reports the variant and its full field count. A long array
// reports the number of elements after the tag against that field count. Elements are read in
// order, so a wrong element type is reported before any excess length. Defaulted elements reject
// null in arrays just as in objects. In MicroSqueezeDefaultNull, the first null fills the optional
// timestamp and the second reaches the first r-squared value, which expects an f64.
INSTANTIATE_TEST_SUITE_P(
    ArrayLength, EvaluatedDetailsFailure,
    ::testing::Values(
        DetailsFailure{"HodBreakShort", R"(["hod_break",10.5,1.2])",
                       "invalid length 2, expected " + length_text("HodBreak", 8), Kind::InvalidLength},
        DetailsFailure{"HodBreakTagOnly", R"(["hod_break"])",
                       "invalid length 0, expected " + length_text("HodBreak", 8), Kind::InvalidLength},
        DetailsFailure{"HodBreakLong", R"(["hod_break",10.5,1.2,3,null,null,null,null,null,null])",
                       "invalid length 9, expected 8 elements in sequence", Kind::InvalidLength},
        DetailsFailure{"ValueBeforeLength", R"(["hod_break",10.5,"x",3,null,null,null,null,null,null])",
                       R"(invalid type: string "x", expected f64)", Kind::InvalidType},
        DetailsFailure{"LodBreakLong", R"([1,5,2,1,null,null,null,7])",
                       "invalid length 7, expected 6 elements in sequence", Kind::InvalidLength},
        DetailsFailure{"VolumeAccelerationWithoutPriceChange", R"(["volume_acceleration",4.5,-500,2000,60000,300])",
                       "invalid length 5, expected " + length_text("VolumeAcceleration", 8), Kind::InvalidLength},
        DetailsFailure{"SqueezeShort", R"(["squeeze",6,11.3,-0.02,0.03,1.25,10.9,3.67,30,"symmetric"])",
                       "invalid length 9, expected " + length_text("Squeeze", 12), Kind::InvalidLength},
        DetailsFailure{"MicroSqueezeDefaultNull",
                       std::string(R"(["micro_squeeze",)") + kSqueezeElements + R"(,null,null])",
                       "invalid type: unit value, expected f64", Kind::InvalidType},
        DetailsFailure{"MicroSqueezeLong",
                       std::string(R"(["micro_squeeze",)") + kSqueezeElements + R"(,null,0,0,0,0,null,1])",
                       "invalid length 17, expected 16 elements in sequence", Kind::InvalidLength},
        DetailsFailure{"OpenMomentumShort", R"([7,"A",10,10])",
                       "invalid length 3, expected " + length_text("OpenMomentum", 7), Kind::InvalidLength},
        DetailsFailure{"TopReversalWithoutRsi", R"(["top_reversal","A",35,11.6,2,[]])",
                       "invalid length 5, expected " + length_text("TopReversal", 8), Kind::InvalidLength},
        DetailsFailure{"TopReversalWithoutMessage", R"(["top_reversal","A",35,11.6,2,[],null])",
                       "invalid length 6, expected " + length_text("TopReversal", 8), Kind::InvalidLength},
        DetailsFailure{"TopReversalLong", R"(["top_reversal","A",35,11.6,2,[],null,"top",null,null])",
                       "invalid length 9, expected 8 elements in sequence", Kind::InvalidLength},
        DetailsFailure{"BottomReversalShort", R"([4,"B",22,10.2])",
                       "invalid length 3, expected " + length_text("BottomReversal", 8), Kind::InvalidLength},
        DetailsFailure{"FadeEntryFourElements", R"(["fade_entry",42.5,12,3,15])",
                       "invalid length 5, expected " + length_text("FadeEntry", 9), Kind::InvalidLength},
        DetailsFailure{"FadeEntryWithoutMessage", R"(["fade_entry",42.5,12,3,15,null,null,63.5])",
                       "invalid length 7, expected " + length_text("FadeEntry", 9), Kind::InvalidLength},
        DetailsFailure{"HodReversalFiveElements", R"(["hod_reversal",18.5,11.4,4,"regular",null])",
                       "invalid length 7, expected " + length_text("HodReversal", 9), Kind::InvalidLength},
        DetailsFailure{"HodReversalThreeElements", R"(["hod_reversal",18.5,11.4,4])",
                       "invalid length 3, expected " + length_text("HodReversal", 9), Kind::InvalidLength},
        DetailsFailure{"LodBounceFourElements", R"(["lod_bounce",12.5,10.5,2,"premarket"])",
                       "invalid length 7, expected " + length_text("LodBounce", 10), Kind::InvalidLength},
        DetailsFailure{"LodBounceLong", R"(["lod_bounce",12.5,10.5,2,"premarket",null,null,[],"bounce",0,0,0])",
                       "invalid length 11, expected 10 elements in sequence", Kind::InvalidLength}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
