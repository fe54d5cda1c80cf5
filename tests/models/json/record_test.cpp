// Records declared as field tables, read from text and from buffered
// content: the object and array forms, the field rules and where failures
// are placed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "models/decode/field_table.hpp"
#include "models/json/value_readers.hpp"
#include "tests/support/json_test_support.hpp"

namespace quorvane::json {
namespace {

// Defaulted equality lets the text and buffered results be compared whole.
struct Point {
  std::string name;
  std::uint32_t x = 0;
  std::optional<double> weight;
  std::vector<std::string> tags{"default"};

  friend bool operator==(const Point&, const Point&) = default;
};

// Declaration order matters twice. It sets which absent required field is reported first, and the
// array form takes elements positionally in this order: name, x, weight, tags. Optional accepts
// null (weight), while Defaulted rejects it (tags).
constexpr auto kPointFields =
    decode::make_fields<Point>(decode::member<&Point::name>("name", decode::Presence::Required),
                               decode::member<&Point::x>("x", decode::Presence::Required),
                               decode::member<&Point::weight>("weight", decode::Presence::Optional),
                               decode::member<&Point::tags>("tags", decode::Presence::Defaulted));

// The overload found for Point under AsNatural. The first label ends type errors, and the second
// ends wrong-length messages in the array form.
template <ValueSource V>
decode::Status read_value(V& value, Point& out, decode::AsNatural) {
  return read_record(value, kPointFields, out, "struct Point", "struct Point with 4 elements");
}

// One text that is read both ways.
struct Case {
  std::string_view text;
  std::string_view from_text;    // "ok" or the located failure
  std::string_view from_buffer;  // empty: the same message as from text (positions aside)
};

class Record : public ::testing::TestWithParam<Case> {};

// Both paths read the same text into separate Points. When from_buffer is empty, only the reasons
// must agree, because the buffered path may place a failure at another column.
TEST_P(Record, Reads) {
  const Case& c = GetParam();
  Point a, b;
  const std::string text_outcome = testing::read_text(c.text, a);
  const std::string buffer_outcome = testing::read_buffered(c.text, b);
  EXPECT_EQ(text_outcome, c.from_text) << c.text;
  if (c.from_buffer.empty()) {
    EXPECT_EQ(testing::reason(buffer_outcome), testing::reason(text_outcome)) << c.text;
  } else {
    EXPECT_EQ(buffer_outcome, c.from_buffer) << c.text;
  }
  // On success the two paths must build equal Points.
  if (text_outcome == "ok") {
    EXPECT_EQ(a, b);
  }
}

// Missing fields are placed at the record's closing brace, e.g. column 2 for {}. A repeated key
// fails at the key itself, so "bad" is never type-checked. For an over-long array, the text path
// stops at the extra 5 (column 16), while the buffered path counts all five elements and reports
// at the closing bracket (column 17).
INSTANTIATE_TEST_SUITE_P(
    FieldTables, Record,
    ::testing::Values(
        Case{R"({"name":"p","x":1})", "ok", ""}, Case{R"(["p",1,null,[]])", "ok", ""},
        Case{R"({"x":1,"zzz":{"deep":[1,[2]]},"name":"p","weight":null})", "ok", ""},
        // The first absent required field in declaration order.
        Case{R"({})", "missing field `name` at line 1 column 2", ""},
        Case{R"({"weight":1})", "missing field `name` at line 1 column 12", ""},
        Case{R"({"name":"p"} )", "missing field `x` at line 1 column 12", ""},
        // A repeated field fails before its value is read.
        Case{R"({"x":1,"x" :"bad"})", "duplicate field `x` at line 1 column 11", ""},
        Case{R"({"name":"p","x":1,"weight":null,"weight":2})", "duplicate field `weight` at line 1 column 40", ""},
        // Values: defaulted fields do not take null, optional ones do.
        Case{R"({"name":"p","x":1,"tags":null})", "invalid type: null, expected a sequence at line 1 column 29", ""},
        Case{R"({"name":"p","x":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 18", ""},
        // Unknown keys are skipped, but must be well-formed.
        Case{R"({"name":"p","x":1,"zzz":[1,}})", "expected value at line 1 column 28", ""},
        // The array form.
        Case{R"(["p"])", "invalid length 1, expected struct Point with 4 elements at line 1 column 5", ""},
        Case{R"([])", "invalid length 0, expected struct Point with 4 elements at line 1 column 2", ""},
        Case{R"(["p",1,null,[],5])", "trailing characters at line 1 column 16",
             "invalid length 5, expected 4 elements in sequence at line 1 column 17"},
        Case{R"(["p",1,null,[],])", "trailing comma at line 1 column 16", "trailing comma at line 1 column 16"},
        Case{R"(["p",1,null,[] 5])", "trailing characters at line 1 column 16",
             "expected `,` or `]` at line 1 column 16"},
        // Neither object nor array.
        Case{R"("p")", "invalid type: string \"p\", expected struct Point at line 1 column 3", ""},
        Case{R"(null)", "invalid type: null, expected struct Point at line 1 column 4", ""}));

// A single required sequence of Points, decoded only in map form through read_record_map.
struct Outer {
  std::vector<Point> points;
  friend bool operator==(const Outer&, const Outer&) = default;
};

constexpr auto kOuterFields =
    decode::make_fields<Outer>(decode::member<&Outer::points>("points", decode::Presence::Required));

template <ValueSource V>
decode::Status read_value(V& value, Outer& out, decode::AsNatural) {
  return read_record_map(value, kOuterFields, out, "struct Outer");
}

// The text path places the missing x at the inner record's closing brace, column 42. The buffered
// path reports column 45, the closing brace of the outermost object.
TEST(Record, FailuresInsideNestedRecordsArePlacedAtTheInnerEnd) {
  Outer outer;
  EXPECT_EQ(testing::read_text(R"({"points":[{"name":"a","x":1},{"name":"b"} ]})", outer),
            "missing field `x` at line 1 column 42");
  EXPECT_EQ(testing::read_buffered(R"({"points":[{"name":"a","x":1},{"name":"b"} ]})", outer),
            "missing field `x` at line 1 column 45");
  // An array is rejected before anything is consumed, hence column 0.
  EXPECT_EQ(testing::read_text(R"([[]])", outer), "invalid type: sequence, expected struct Outer at line 1 column 0");
}

}  // namespace
}  // namespace quorvane::json
