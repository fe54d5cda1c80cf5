// Unit variants named by a string or by a one-member object, from
// buffered content and straight from text.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "models/json/unit_variant.hpp"
#include "tests/support/json_test_support.hpp"

namespace quorvane::json {
namespace {

// The position of a name here is the index the tests expect, so "one" is 0, "two" is 1 and "three"
// is 2; a value of "two" comes back as "1".
constexpr std::array<std::string_view, 3> kNames = {"one", "two", "three"};

// The whole text is first buffered on a Tape and only then matched. A syntax failure while
// buffering is given a position by the reader, but a failure from variant_from_content is returned
// as it stands, so the buffered expectations carry no " at line" suffix. With the default `unit`,
// both null and {} are accepted as the payload.
std::string from_content(std::string_view text, UnitContent unit = UnitContent::NullOrEmptyObject) {
  Reader reader(text);
  Tape tape;
  auto content = tape.read(reader);
  if (!content.ok()) return reader.locate(content.error()).message;
  auto index = variant_from_content(*content, kNames, unit);
  // On success the index is printed in decimal so that it can be compared with the failure
  // messages as one string.
  return index.ok() ? std::to_string(*index) : index.error().message;
}

// The variant is read straight from the reader. After a successful read, reader.end() must also
// succeed, so trailing content turns success into a located failure.
std::string from_text(std::string_view text) {
  Reader reader(text);
  auto index = read_unit_variant(reader, kNames);
  if (index.ok()) {
    auto end = reader.end();
    return end.ok() ? std::to_string(*index) : reader.locate(end.error()).message;
  }
  return reader.locate(index.error()).message;
}

// Buffered, the whole map is present, so zero keys and two keys fail with the same single-key
// message. Names are matched case by case: "One" is not "one".
TEST(UnitVariant, FromBufferedContent) {
  EXPECT_EQ(from_content(R"("two")"), "1");
  EXPECT_EQ(from_content(R"({"three":null})"), "2");
  EXPECT_EQ(from_content(R"({"three":{}})"), "2");
  // With NullOnly the empty-object payload accepted on the line above is rejected.
  EXPECT_EQ(from_content(R"({"three":{}})", UnitContent::NullOnly), "invalid type: map, expected unit");
  EXPECT_EQ(from_content(R"({"three":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(from_content(R"({"four":1})"), "unknown variant `four`, expected one of `one`, `two`, `three`");
  EXPECT_EQ(from_content(R"({})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(from_content(R"({"one":null,"two":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(from_content(R"("One")"), "unknown variant `One`, expected one of `one`, `two`, `three`");
  EXPECT_EQ(from_content(R"(1)"), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(from_content(R"(["one"])"), "invalid type: sequence, expected string or map");
  EXPECT_EQ(from_content(R"(null)"), "invalid type: null, expected string or map");
}

// Columns name the last character read: `"four"` fails at column 6, its closing quote. A wrong
// shape fails at the token where reading stops rather than with the buffered map-size message. A
// second key fails at column 11, the last letter of the first `null`. {} fails at its `}`, and
// empty input fails at column 0.
TEST(UnitVariant, StraightFromText) {
  EXPECT_EQ(from_text(R"( "two" )"), "1");
  EXPECT_EQ(from_text(R"({ "one" : null })"), "0");
  EXPECT_EQ(from_text(R"("four")"), "unknown variant `four`, expected one of `one`, `two`, `three` at line 1 column 6");
  EXPECT_EQ(from_text(R"({"one":{}})"), "invalid type: map, expected unit at line 1 column 7");
  EXPECT_EQ(from_text(R"({"one":5})"), "invalid type: integer `5`, expected unit at line 1 column 8");
  EXPECT_EQ(from_text(R"({"one":null,"two":null})"), "expected value at line 1 column 11");
  EXPECT_EQ(from_text(R"({"one":null)"), "EOF while parsing an object at line 1 column 11");
  EXPECT_EQ(from_text(R"({})"), "expected value at line 1 column 2");
  EXPECT_EQ(from_text(R"({5:null})"), "invalid type: integer `5`, expected variant identifier at line 1 column 2");
  EXPECT_EQ(from_text(R"({"one" null})"), "expected `:` at line 1 column 8");
  EXPECT_EQ(from_text(R"(5)"), "expected value at line 1 column 1");
  EXPECT_EQ(from_text(R"(null)"), "expected value at line 1 column 1");
  EXPECT_EQ(from_text(R"([])"), "expected value at line 1 column 1");
  EXPECT_EQ(from_text(""), "EOF while parsing a value at line 1 column 0");
}

}  // namespace
}  // namespace quorvane::json
