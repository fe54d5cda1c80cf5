// The reader's syntax rules: messages and positions, for values read into
// buffered content and for values skipped.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "tests/support/json_test_support.hpp"

namespace quorvane::json {
namespace {

using testing::outcome;

// Reads the whole value onto a tape, then requires that only whitespace follows. Returns outcome's
// rendering: the located message, or "ok".
std::string buffered(std::string_view text) {
  Reader reader(text);
  Tape tape;
  auto value = tape.read(reader);
  // A failed tape read is wrapped by fail() so that both branches hand outcome a Status.
  if (!value.ok()) return outcome(reader, fail(std::move(value).error()));
  return outcome(reader, reader.end());
}

// The skipping path keeps nothing of the value but applies the same end check, so both paths can
// be compared on one text.
std::string skipped(std::string_view text) {
  Reader reader(text);
  decode::Status status = reader.skip_value();
  if (status.ok()) status = reader.end();
  return outcome(reader, status);
}

// One input and the exact outcome expected from each of the two paths.
struct SyntaxCase {
  std::string_view text;
  std::string_view buffered;  // read whole
  std::string_view skipped;   // skipped; empty: as buffered
};

class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

// Where no separate skipped outcome is given, skipping must fail with the same message at the same
// column as buffering.
TEST_P(Syntax, MessageAndPosition) {
  const SyntaxCase& c = GetParam();
  EXPECT_EQ(buffered(c.text), c.buffered) << c.text;
  EXPECT_EQ(skipped(c.text), c.skipped.empty() ? c.buffered : c.skipped) << c.text;
}

// Columns count octets from the line start, with column 0 before any are read, and each \n starts
// a new line. A leading byte-order mark is rejected. Skipping checks less: numbers out of range,
// surrogates and invalid UTF-8 pass. A trailing comma is reported as a missing value or key, and
// "-", "1." and "1e" as invalid numbers. Invalid UTF-8 is placed at the string's closing quote,
// e.g. column 44 in the long case. Control characters are placed one column earlier when skipped.
INSTANTIATE_TEST_SUITE_P(
    Reader, Syntax,
    ::testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0", ""},
        SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3", ""},
        SyntaxCase{"x", "expected value at line 1 column 1", ""},
        SyntaxCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1", ""}, SyntaxCase{" {} ", "ok", ""},
        SyntaxCase{"{} x", "trailing characters at line 1 column 4", ""},
        SyntaxCase{"1 2", "trailing characters at line 1 column 3", ""},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4", "expected value at line 1 column 4"},
        SyntaxCase{"[,1]", "expected value at line 1 column 2", ""},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4", ""},
        SyntaxCase{"[1", "EOF while parsing a list at line 1 column 2", ""},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3", ""},
        SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8", "key must be a string at line 1 column 8"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6", ""},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", ""},
        SyntaxCase{"{1:2}", "key must be a string at line 1 column 2", ""},
        SyntaxCase{"{,}", "key must be a string at line 1 column 2", ""},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4", ""},
        SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6", ""},
        SyntaxCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7",
                   "EOF while parsing an object at line 1 column 7"},
        SyntaxCase{"{\"a\":}", "expected value at line 1 column 6", ""},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4", ""},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3", ""},
        SyntaxCase{"nulx", "expected ident at line 1 column 4", ""},
        SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3", ""},
        SyntaxCase{"fals", "EOF while parsing a value at line 1 column 4", ""},
        SyntaxCase{"trUe", "expected ident at line 1 column 3", ""},
        SyntaxCase{"01", "invalid number at line 1 column 2", ""},
        SyntaxCase{"-", "EOF while parsing a value at line 1 column 1", "invalid number at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2", ""},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2", "invalid number at line 1 column 2"},
        SyntaxCase{"1.a", "invalid number at line 1 column 3", ""},
        SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2", "invalid number at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4", ""},
        SyntaxCase{"1e400", "number out of range at line 1 column 5", "ok"},
        SyntaxCase{"-1e400", "number out of range at line 1 column 6", "ok"},
        SyntaxCase{"1e99999999999", "number out of range at line 1 column 12", "ok"},
        SyntaxCase{"1"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                   "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000",
                   "number out of range at line 1 column 361", "ok"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3", ""},
        SyntaxCase{"\"\\", "EOF while parsing a string at line 1 column 2", ""},
        SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6", ""},
        SyntaxCase{"\"\\u12zz\"", "invalid escape at line 1 column 7", ""},
        SyntaxCase{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7", "ok"},
        SyntaxCase{"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8", "ok"},
        SyntaxCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", "ok"},
        SyntaxCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        SyntaxCase{"\"\xFF\"", "invalid unicode code point at line 1 column 3", "ok"},
        SyntaxCase{"[\"\xC3\"]", "invalid unicode code point at line 1 column 4", "ok"},
        // Long strings are scanned in blocks: faults anywhere in a block.
        SyntaxCase{"[\"0123456789abcdefghij\xFF"
                   "0123456789abcdefghij\"]",
                   "invalid unicode code point at line 1 column 44", "ok"},
        SyntaxCase{"[\"0123456789abcdef\xFF\"]", "invalid unicode code point at line 1 column 20", "ok"},
        SyntaxCase{"[\"0123456789abcdefghij\xC3\xA9\xE2\x82\xAC"
                   "0123456789abcdefghij\"]",
                   "ok", ""},
        SyntaxCase{"[\"0123456789abcdefghij\t0123456789abcdefghij\"]",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 23",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
        SyntaxCase{"[\"0123456789abcdefghij\\u00410123456789abcdefghij\\\"x\"]", "ok", ""},
        // Lines and columns: columns count octets from the start of the line.
        SyntaxCase{"{\n  \"a\": [1,\n  2 3]\n}", "expected `,` or `]` at line 3 column 5", ""},
        SyntaxCase{"[\"\xC3\xA9\" 1]", "expected `,` or `]` at line 1 column 7", ""},
        SyntaxCase{"[\n\"\xE2\x82\xAC\xE2\x82\xAC\",\n\"\xE2\x82\xAC\" x]", "expected `,` or `]` at line 3 column 7",
                   ""},
        SyntaxCase{"[\r\n1\r\n", "EOF while parsing a list at line 3 column 0", ""}));

// Wraps inner in depth bracket pairs, e.g. nested(2, "1") is "[[1]]".
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// 127 levels fit, and the 128th opening bracket fails at its own column. An enclosing object takes
// a level too: {"a": is 5 columns, so its 127th array fails at column 132.
TEST(ReaderDepth, ArraysNestTo127Levels) {
  EXPECT_EQ(buffered(nested(127)), "ok");
  EXPECT_EQ(buffered(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(buffered("{\"a\":" + nested(126) + "}"), "ok");
  EXPECT_EQ(buffered("{\"a\":" + nested(127) + "}"), "recursion limit exceeded at line 1 column 132");
}

// Straight from text: each array a decoder enters takes one level.
TEST(ReaderDepth, TextNestsTo127Levels) {
  for (const std::size_t depth : {127u, 128u}) {
    const std::string text = nested(depth);
    Reader reader(text);
    std::vector<TextArray> open;
    decode::Status status;
    for (std::size_t level = 0; level < depth && status.ok(); ++level) {
      auto kind = reader.peek();
      ASSERT_TRUE(kind.ok());
      auto array = reader.begin_array();
      if (!array.ok()) {
        status = fail(std::move(array).error());
        break;
      }
      open.push_back(*array);
      // The innermost array is left unasked, so its next_element in the closing loop meets "]" and
      // reports no element.
      if (level + 1 < depth) {
        ASSERT_TRUE(*open.back().next_element());
      }
    }
    while (status.ok() && !open.empty()) {
      ASSERT_FALSE(*open.back().next_element());
      // Closing must run innermost first, since each end consumes its own bracket from the shared
      // reader.
      status = open.back().end({});
      open.pop_back();
    }
    EXPECT_EQ(outcome(reader, status), depth == 127 ? "ok" : "recursion limit exceeded at line 1 column 128");
  }
}

// Skipping is not bounded by the depth allowance: 100000 levels of arrays or of objects succeed.
TEST(ReaderDepth, SkippedValuesNestToAnyDepth) {
  // A recursive skip would overflow the stack here.
  EXPECT_EQ(skipped(nested(100000, "1")), "ok");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"k\":";
  objects += "null";
  objects += std::string(100000, '}');
  EXPECT_EQ(skipped(objects), "ok");
  // "1," sits at columns 100001–100002, so the first "]" at column 100003 is where a value was
  // required.
  EXPECT_EQ(skipped(nested(100000, "1,")), "expected value at line 1 column 100003");
}

// If leaving an array did not return its level, the running count across these siblings would pass
// 127 long before the end.
TEST(ReaderDepth, AllowanceReturnsOnLeaving) {
  // 200 arrays side by side, each 100 deep: never more than 101 levels.
  std::string text = "[";
  for (int i = 0; i < 200; ++i) text += (i ? "," : "") + nested(100);
  text += "]";
  EXPECT_EQ(buffered(text), "ok");
}

// Callers tell the reader's failures apart by their kind, never by their
// text: the nesting allowance and what follows a finished value have kinds
// of their own, wherever the reader notices them.
TEST(ReaderFailureKind, SetWhereTheFailureIsMade) {
  using Kind = decode::DecodeError::Kind;
  // Same path as buffered, but yields only the failure's kind, or nullopt when the read and end
  // check succeed.
  const auto buffered_kind = [](std::string_view text) {
    Reader reader(text);
    Tape tape;
    auto value = tape.read(reader);
    decode::Status status = value.ok() ? reader.end() : decode::Status(fail(std::move(value).error()));
    return status.ok() ? std::optional<Kind>() : status.error().kind;
  };
  // A decoder that stops before the end of an array or object it entered.
  const auto first_member_kind = [](std::string_view text) {
    Reader reader(text);
    std::optional<Kind> kind;
    const auto take = [&](auto container, auto next) {
      if (!next(*container).ok()) return;
      decode::Status status = container->value().skip_value();
      if (status.ok()) status = container->end({});
      if (!status.ok()) kind = status.error().kind;
    };
    // The first character picks the container kind, so text must not be empty.
    if (text.front() == '[') {
      take(reader.begin_array(), [](TextArray& array) { return array.next_element(); });
    } else {
      std::string_view key;
      take(reader.begin_object(), [&key](TextObject& object) { return object.next_key(key); });
    }
    return kind;
  };
  // kDepthAllowance nested arrays, a depth this test expects to be rejected.
  const std::string deep = std::string(Reader::kDepthAllowance, '[') + std::string(Reader::kDepthAllowance, ']');

  // Text after a finished value is TrailingCharacters. Malformed content inside a value, invalid
  // UTF-8 included, is Syntax.
  EXPECT_EQ(buffered_kind("{} x"), Kind::TrailingCharacters);
  EXPECT_EQ(buffered_kind("1 2"), Kind::TrailingCharacters);
  EXPECT_EQ(buffered_kind(deep), Kind::DepthLimit);
  EXPECT_EQ(buffered_kind("[1,]"), Kind::Syntax);
  EXPECT_EQ(buffered_kind("{\"a\":}"), Kind::Syntax);
  EXPECT_EQ(buffered_kind("\"\xFF\""), Kind::Syntax);
  EXPECT_EQ(buffered_kind(" [1] "), std::nullopt);
  // When ending early, leftover array content counts as TrailingCharacters even when well formed.
  // In an object only a stray token does; a further well-formed member, like a trailing comma, is
  // Syntax.
  EXPECT_EQ(first_member_kind("[1,2]"), Kind::TrailingCharacters);
  EXPECT_EQ(first_member_kind("[1 2]"), Kind::TrailingCharacters);
  EXPECT_EQ(first_member_kind("[1,]"), Kind::Syntax);
  EXPECT_EQ(first_member_kind("{\"a\":1 x}"), Kind::TrailingCharacters);
  EXPECT_EQ(first_member_kind("{\"a\":1,\"b\":2}"), Kind::Syntax);
  EXPECT_EQ(first_member_kind("[1]"), std::nullopt);
}

}  // namespace
}  // namespace quorvane::json
