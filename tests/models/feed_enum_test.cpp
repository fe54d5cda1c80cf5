// The feed's enumerations: names, positions and the accepted encodings.
#include <gtest/gtest.h>

#include <string>

#include "models/alert_type.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/quality_tier.hpp"
#include "models/trade_recommendation.hpp"

namespace quorvane {
namespace {

// Collapses a name lookup into one string so that one EXPECT_EQ can check either outcome: the
// matched variant's name() on success, the bare error message on failure.
template <class Enum>
std::string from_name(std::string_view name) {
  auto value = Enum::from_name(name);
  return value.ok() ? std::string(value->name()) : value.error().message;
}

// Goes through buffered content instead of a bare name. The text is first read onto a tape; only
// then can Enum::from_content judge the value.
template <class Enum>
std::string from_content(std::string_view text) {
  json::Reader reader(text);
  json::Tape tape;
  auto content = tape.read(reader);
  // A syntax failure from the tape is turned into a message by the reader, which still holds the
  // input. A rejection by from_content returns its message unlocated.
  if (!content.ok()) return reader.locate(content.error()).message;
  auto value = Enum::from_content(*content);
  return value.ok() ? std::string(value->name()) : value.error().message;
}

// Shared tail of every QualityTier rejection, listing the variants in their declaration order.
constexpr std::string_view kTierList = "expected one of `A`, `B`, `C`";

TEST(FeedEnums, NamesAndPositions) {
  // LodBounce at position 10 is the last of the eleven names listed in alert_list below, so
  // index() follows that listed order.
  EXPECT_EQ(AlertType(AlertType::LodBounce).index(), 10u);
  EXPECT_EQ(AlertType(AlertType::VolumeAcceleration).name(), "volume_acceleration");
  EXPECT_EQ(QualityTier(QualityTier::C).index(), 2u);
  EXPECT_EQ(TradeRecommendation(TradeRecommendation::CAUTION).index(), 1u);
  // Round trip over kNames: each name must look up to its own position, which ties the order of
  // kNames to index() for every variant.
  for (std::size_t i = 0; i < AlertType::kCount; ++i) {
    EXPECT_EQ(AlertType::from_name(AlertType::kNames[i])->index(), i);
  }
}

// Lookup is an exact octet match: no prefix matching, no case folding and no trimming.
TEST(FeedEnums, NameLookupIsExact) {
  EXPECT_EQ(from_name<AlertType>("volume_acceleration"), "volume_acceleration");
  EXPECT_EQ(from_name<AlertType>("squeeze"), "squeeze");
  EXPECT_EQ(from_name<AlertType>("micro_squeeze"), "micro_squeeze");
  const std::string alert_list =
      "expected one of `hod_break`, `lod_break`, `volume_acceleration`, `top_reversal`, `bottom_reversal`, "
      "`squeeze`, `micro_squeeze`, `open_momentum`, `fade_entry`, `hod_reversal`, `lod_bounce`";
  // A one-letter miss and a case change both fail the same way. The message quotes the rejected
  // text and then lists all eleven accepted names.
  EXPECT_EQ(from_name<AlertType>("squeez"), "unknown variant `squeez`, " + alert_list);
  EXPECT_EQ(from_name<AlertType>("Squeeze"), "unknown variant `Squeeze`, " + alert_list);
  EXPECT_EQ(from_name<QualityTier>("B"), "B");
  EXPECT_EQ(from_name<QualityTier>("b"), "unknown variant `b`, " + std::string(kTierList));
  // A trailing space is not trimmed, and the empty name gets the same unknown-variant message as
  // any other text.
  EXPECT_EQ(from_name<QualityTier>("B "), "unknown variant `B `, " + std::string(kTierList));
  EXPECT_EQ(from_name<QualityTier>(""), "unknown variant ``, " + std::string(kTierList));
  // TradeRecommendation's names are uppercase, so the lowercase form is unknown.
  EXPECT_EQ(from_name<TradeRecommendation>("take"),
            "unknown variant `take`, expected one of `TAKE`, `CAUTION`, `PASS`");
}

TEST(FeedEnums, FromBufferedContent) {
  EXPECT_EQ(from_content<QualityTier>(R"("\u0041")"), "A");
  // In the map form the key names the variant and its value must be a unit; both null and an empty
  // map count as one.
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"CAUTION":null})"), "CAUTION");
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"CAUTION":{}})"), "CAUTION");
  // Once the key is accepted, a payload that is not a unit is a type error naming what was found.
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"CAUTION":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"CAUTION":{"a":1}})"), "invalid type: map, expected unit");
  // An unknown key is reported before its payload, here an array, is judged.
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"NOPE":[]})"),
            "unknown variant `NOPE`, expected one of `TAKE`, `CAUTION`, `PASS`");
  // A map with zero keys or with two keys is rejected as a bad value rather than a bad type.
  EXPECT_EQ(from_content<TradeRecommendation>(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(from_content<TradeRecommendation>(R"({"TAKE":null,"PASS":null})"),
            "invalid value: map, expected map with a single key");
  // Every other JSON kind is a type error. A sequence fails even when it holds a valid name.
  EXPECT_EQ(from_content<QualityTier>("2"), "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(from_content<QualityTier>("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(from_content<QualityTier>("true"), "invalid type: boolean `true`, expected string or map");
  EXPECT_EQ(from_content<QualityTier>(R"(["A"])"), "invalid type: sequence, expected string or map");
  EXPECT_EQ(from_content<AlertType>("1.5"), "invalid type: floating point `1.5`, expected string or map");
}

}  // namespace
}  // namespace quorvane
