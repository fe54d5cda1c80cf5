// The four enumerations of the record and the forms each accepts: a name,
// or an object of one member named so whose value is null (and, for the
// alert type and the session, an empty object). The recommendation is read
// straight from the text, so its other forms are malformed JSON there.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/evaluated_body.hpp"

namespace quorvane {
namespace {

using testing::Body;
using Kind = EvaluatedAlertError::Kind;

// Returns the position of the decoded value within its enumeration, which follows the order of the
// names in the messages below: "CAUTION" is second of `TAKE`, `CAUTION`, `PASS`, so it gives 1.
std::size_t index_of(const EvaluatedAlert& alert, std::string_view field) {
  if (field == "recommendation") return alert.recommendation.index();
  if (field == "quality_tier") return alert.enriched.quality_tier.index();
  if (field == "alert_type") return alert.enriched.base.alert_type.index();
  // Any other field name lands here, so a misspelt field in a row would read the session rather
  // than fail.
  return alert.enriched.base.session.index();
}

// The index of a case that must fail as malformed text.
constexpr std::size_t kMalformed = static_cast<std::size_t>(-1);

// One row of a suite. A decoding row has an empty message and a real index. A failing row has a
// message and a kind. A malformed row has the kMalformed index, an empty message and the Syntax
// kind.
struct EnumCase {
  const char* name;
  const char* field;
  const char* raw;
  std::size_t index;    // when it decodes
  std::string message;  // when it fails; empty for malformed text
  Kind kind = Kind::Syntax;
  // Lets googletest print a failing row by its name rather than dumping its fields.
  friend void PrintTo(const EnumCase& c, std::ostream* os) { *os << c.name; }
};

// The empty message is what marks the row as one that must decode; its kind is never read.
EnumCase ok(const char* name, const char* field, const char* raw, std::size_t index) {
  return {name, field, raw, index, "", Kind::Syntax};
}
EnumCase fails(const char* name, const char* field, const char* raw, std::string message, Kind kind) {
  return {name, field, raw, 0, std::move(message), kind};
}

class EvaluatedEnum : public ::testing::TestWithParam<EnumCase> {};

// Each row replaces one field of an otherwise valid body with its raw text, so a failure can come
// only from that field.
TEST_P(EvaluatedEnum, Forms) {
  const EnumCase& c = GetParam();
  auto result = EvaluatedAlert::from_json(Body().set(c.field, c.raw).text());
  // Both tests are needed: a malformed row also has an empty message, and only its kMalformed
  // index keeps it out of this branch.
  if (c.message.empty() && c.index != kMalformed) {
    // A row that fails when it should decode stops here and prints the decoder's message, before
    // the failed result is dereferenced.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(index_of(*result, c.field), c.index);
    return;
  }
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
  // Malformed rows carry no message, so for them only the Syntax kind is checked.
  if (!c.message.empty()) {
    EXPECT_EQ(result.error().message, c.message);
  }
}

// The names are listed in the order of their enumerations, so a name's position is the index it
// must decode to: `A` 0, `B` 1, `C` 2; `afterhours` 2, `unknown` 3.
constexpr const char* kTradeNames = "one of `TAKE`, `CAUTION`, `PASS`";
constexpr const char* kTierNames = "one of `A`, `B`, `C`";
constexpr const char* kSessionNames = "one of `premarket`, `regular`, `afterhours`, `unknown`";

// Builds the expected message for a rejected name: unknown("take", kTradeNames) gives "unknown
// variant `take`, expected one of `TAKE`, `CAUTION`, `PASS`".
std::string unknown(const char* name, const char* names) {
  return std::string("unknown variant `") + name + "`, expected " + names;
}

// Malformed rows always target the recommendation, the one field whose other shapes fail as text
// rather than as typed errors.
EnumCase malformed(const char* name, const char* raw) {
  return {name, "recommendation", raw, kMalformed, "", Kind::Syntax};
}

// Names are case-sensitive, the object form needs a null value, and whitespace inside the object
// is allowed. An empty object or a number as the member's value is a type error. An object with no
// member or two members, a bare number, null or an array fails as malformed text. The last
// argument names each test after its row, so row names must be unique within a suite.
INSTANTIATE_TEST_SUITE_P(Recommendation, EvaluatedEnum,
                         ::testing::Values(ok("Name", "recommendation", R"("CAUTION")", 1),
                                           ok("UnitMember", "recommendation", R"({"PASS":null})", 2),
                                           ok("WhiteSpaceInside", "recommendation", R"({ "TAKE" : null })", 0),
                                           fails("LowerCase", "recommendation", R"("take")",
                                                 unknown("take", kTradeNames), Kind::UnknownVariant),
                                           fails("UnknownMember", "recommendation", R"({"NOPE":null})",
                                                 unknown("NOPE", kTradeNames), Kind::UnknownVariant),
                                           fails("EmptyObjectMember", "recommendation", R"({"TAKE":{}})",
                                                 "invalid type: map, expected unit", Kind::InvalidType),
                                           fails("NumberMember", "recommendation", R"({"TAKE":1})",
                                                 "invalid type: integer `1`, expected unit", Kind::InvalidType),
                                           malformed("NoMember", "{}"),
                                           malformed("TwoMembers", R"({"TAKE":null,"PASS":null})"),
                                           malformed("Number", "0"), malformed("Null", "null"),
                                           malformed("Array", R"(["TAKE"])")),
                         [](const auto& info) { return std::string(info.param.name); });

// The tier accepts the same two forms, but its wrong shapes give typed errors: no member or two
// members give InvalidValue, and a bare null, number or array gives InvalidType. An unknown name
// with an empty object, {"Z":{}}, is reported as an unknown variant, so the name is checked before
// its value.
INSTANTIATE_TEST_SUITE_P(
    QualityTier, EvaluatedEnum,
    ::testing::Values(
        ok("Name", "quality_tier", R"("C")", 2), ok("UnitMember", "quality_tier", R"({"B":null})", 1),
        fails("LowerCase", "quality_tier", R"("a")", unknown("a", kTierNames), Kind::UnknownVariant),
        fails("EmptyObjectMember", "quality_tier", R"({"A":{}})", "invalid type: map, expected unit",
              Kind::InvalidType),
        fails("UnknownMember", "quality_tier", R"({"Z":{}})", unknown("Z", kTierNames), Kind::UnknownVariant),
        fails("NoMember", "quality_tier", "{}", "invalid value: map, expected map with a single key",
              Kind::InvalidValue),
        fails("TwoMembers", "quality_tier", R"({"A":null,"B":null})",
              "invalid value: map, expected map with a single key", Kind::InvalidValue),
        fails("Null", "quality_tier", "null", "invalid type: unit value, expected string or map", Kind::InvalidType),
        fails("Position", "quality_tier", "0", "invalid type: integer `0`, expected string or map", Kind::InvalidType),
        fails("Array", "quality_tier", R"(["A"])", "invalid type: sequence, expected string or map",
              Kind::InvalidType)),
    [](const auto& info) { return std::string(info.param.name); });

// Here an empty object counts as a unit value alongside null, while an object with members or an
// array does not. The expected indices follow the order in the Capitalised message:
// `volume_acceleration` is third and gives 2, `squeeze` is sixth and gives 5, `lod_bounce` is last
// and gives 10.
INSTANTIATE_TEST_SUITE_P(
    AlertType, EvaluatedEnum,
    ::testing::Values(ok("Name", "alert_type", R"("volume_acceleration")", 2),
                      ok("EmptyObjectMember", "alert_type", R"({"squeeze":{}})", 5),
                      ok("UnitMember", "alert_type", R"({"lod_bounce":null})", 10),
                      fails("Capitalised", "alert_type", R"("Squeeze")",
                            "unknown variant `Squeeze`, expected one of `hod_break`, `lod_break`, "
                            "`volume_acceleration`, `top_reversal`, `bottom_reversal`, `squeeze`, `micro_squeeze`, "
                            "`open_momentum`, `fade_entry`, `hod_reversal`, `lod_bounce`",
                            Kind::UnknownVariant),
                      fails("FullObjectMember", "alert_type", R"({"squeeze":{"a":1}})",
                            "invalid type: map, expected unit", Kind::InvalidType),
                      fails("ArrayMember", "alert_type", R"({"squeeze":[]})", "invalid type: sequence, expected unit",
                            Kind::InvalidType),
                      fails("Position", "alert_type", "3", "invalid type: integer `3`, expected string or map",
                            Kind::InvalidType),
                      fails("Boolean", "alert_type", "true", "invalid type: boolean `true`, expected string or map",
                            Kind::InvalidType)),
    [](const auto& info) { return std::string(info.param.name); });

// Session names are lower case and a hyphen is not ignored. `unknown` is a real name with index 3,
// which differs from the unknown-variant failure of "Regular". Like the alert type, the session
// takes an empty object as a member's value.
INSTANTIATE_TEST_SUITE_P(
    Session, EvaluatedEnum,
    ::testing::Values(
        ok("Premarket", "session", R"("premarket")", 0), ok("Afterhours", "session", R"("afterhours")", 2),
        ok("Unknown", "session", R"("unknown")", 3), ok("EmptyObjectMember", "session", R"({"afterhours":{}})", 2),
        fails("Capitalised", "session", R"("Regular")", unknown("Regular", kSessionNames), Kind::UnknownVariant),
        fails("Hyphen", "session", R"("after-hours")", unknown("after-hours", kSessionNames), Kind::UnknownVariant),
        fails("Position", "session", "0", "invalid type: integer `0`, expected string or map", Kind::InvalidType),
        fails("NoMember", "session", "{}", "invalid value: map, expected map with a single key", Kind::InvalidValue)),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
