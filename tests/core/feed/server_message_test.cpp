// The feed envelope: object form with its keys in either order, array form,
// the content rules, and the reader's messages with their positions.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/feed_fixtures.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace quorvane::feed {
namespace {

// "Ping", "Status true", "Alert NVDA", "NewsContext NVDA" or the located failure.
std::string decode(std::string_view text) {
  // The decoder's result is checked before it is dereferenced; on failure its message comes back
  // word for word, so each failing Case below must match the whole text, including its "at line L
  // column C" position.
  auto message = feed::ServerMessage::from_json(text);
  if (!message.ok()) return message.error().message;
  // Each alternative of the decoded value is turned into one short word and its key field, so that
  // a single string comparison checks both which kind of message was decoded and what it carried.
  return std::visit(
      [](const auto& variant) -> std::string {
        using T = std::decay_t<decltype(variant)>;
        // With if constexpr, only the branch for the visited type is compiled, so each branch can
        // use members such as connected, wrapper or context that only its own type has.
        if constexpr (std::is_same_v<T, feed::ServerMessage::Ping>) {
          return "Ping";
        } else if constexpr (std::is_same_v<T, feed::ServerMessage::Status>) {
          return variant.connected ? "Status true" : "Status false";
        } else if constexpr (std::is_same_v<T, feed::ServerMessage::Alert>) {
          // For an Alert the symbol sits two levels down, under wrapper and row; the final else
          // takes every remaining type and reads context.symbol.
          return "Alert " + variant.wrapper.row.symbol;
        } else {
          return "NewsContext " + variant.context.symbol;
        }
      },
      message->value);
}

// One input text and the outcome decode must give for it: either the short form above or the
// decoder's full located error message; both members view string literals that last for the whole
// program.
struct Case {
  std::string_view text;
  std::string_view outcome;
};

// The single Decodes test runs once for each Case of the four instantiations below, and each
// prefix names the group in the test's name.
class Envelope : public ::testing::TestWithParam<Case> {};

// Parameters are named by index only, so the input text is streamed into the failure message to
// show which Case failed.
TEST_P(Envelope, Decodes) { EXPECT_EQ(decode(GetParam().text), GetParam().outcome) << GetParam().text; }

// "data" may be absent or null and may come before or after "type", and other keys are skipped;
// the array form needs both elements, so ["Ping"] fails at column 8, just past its closing
// bracket.
INSTANTIATE_TEST_SUITE_P(
    Ping, Envelope,
    ::testing::Values(
        Case{R"({"type":"Ping"})", "Ping"}, Case{R"({"type":"Ping","data":null})", "Ping"},
        Case{R"({"data":null,"type":"Ping"})", "Ping"}, Case{R"(["Ping",null])", "Ping"},
        Case{" \n\t{ \"type\" : \"Ping\" }\r\n ", "Ping"}, Case{R"({"id":7,"type":"Ping","note":[1,{"a":2}]})", "Ping"},
        Case{R"({"type":{"Ping":null}})", "Ping"}, Case{R"({"type":"P\u0069ng"})", "Ping"},
        Case{R"(["Ping"])", "invalid length 1, expected adjacently tagged enum ServerMessage at line 1 column 8"},
        Case{R"([])", "invalid length 0, expected adjacently tagged enum ServerMessage at line 1 column 2"},
        Case{R"({"type":"Ping","data":[[1]]})",
             "invalid type: sequence, expected unit variant ServerMessage::Ping at line 1 column 23"},
        Case{R"({"type":"Ping","data":{}})",
             "invalid type: map, expected unit variant ServerMessage::Ping at line 1 column 24"},
        Case{R"({"type":"Ping","data":5})",
             "invalid type: integer `5`, expected unit variant ServerMessage::Ping at line 1 column 23"},
        // Buffered content is judged once "type" is read: past the brace.
        Case{R"({"data":[[1]],"type":"Ping"})",
             "invalid type: sequence, expected unit variant ServerMessage::Ping at line 1 column 28"},
        Case{R"({"data":{},"type":"Ping" ,"x":1})",
             "invalid type: map, expected unit variant ServerMessage::Ping at line 1 column 25"}));

// "connected" must be present, exactly once, in that case, and a boolean, while extra members are
// ignored; when "data" comes first its fault is found only after "type" has been read, so the same
// fault is reported at column 31 instead of column 25.
INSTANTIATE_TEST_SUITE_P(
    Status, Envelope,
    ::testing::Values(
        Case{R"({"type":"Status","data":{"connected":true}})", "Status true"},
        Case{R"({"data":{"connected":false},"type":"Status"})", "Status false"},
        Case{R"({"type":"Status","data":{"connected":true,"since":5}})", "Status true"},
        Case{R"(["Status",{"connected":true}])", "Status true"},
        Case{R"({"type":"Status"})", "missing field `data` at line 1 column 17"},
        Case{R"({"type":"Status","data":{}})", "missing field `connected` at line 1 column 26"},
        Case{R"({"type":"Status","data":{"Connected":true}})", "missing field `connected` at line 1 column 42"},
        Case{R"({"type":"Status","data":{"connected":true,"connected":true}})",
             "duplicate field `connected` at line 1 column 53"},
        Case{R"({"type":"Status","data":[true]})",
             "invalid type: sequence, expected struct variant ServerMessage::Status at line 1 column 25"},
        Case{R"({"data":[true],"type":"Status"})",
             "invalid type: sequence, expected struct variant ServerMessage::Status at line 1 column 31"},
        Case{R"({"type":"Status","data":"up"})",
             "invalid type: string \"up\", expected struct variant ServerMessage::Status at line 1 column 28"},
        Case{R"({"type":"Status","data":{"connected":1}})",
             "invalid type: integer `1`, expected a boolean at line 1 column 38"},
        Case{R"({"data":{"connected":1},"type":"Status"})",
             "invalid type: integer `1`, expected a boolean at line 1 column 40"}));

// Key names are case-sensitive and each key may appear at most once; a missing "type" is reported
// where the closing brace is reached, for example column 2 for {}.
INSTANTIATE_TEST_SUITE_P(
    Keys, Envelope,
    ::testing::Values(
        Case{R"({})", "missing field `type` at line 1 column 2"},
        Case{R"({"data":{}})", "missing field `type` at line 1 column 11"},
        Case{R"({"Type":"Ping"})", "missing field `type` at line 1 column 15"},
        Case{R"({"type":"Ping","type":"Ping"})", "duplicate field `type` at line 1 column 21"},
        Case{R"({"type":"Ping","data":null,"data":null})", "duplicate field `data` at line 1 column 33"},
        Case{R"({"data":1,"data":2,"type":"Ping"})", "duplicate field `data` at line 1 column 16"},
        Case{R"({"type":"Ping","data":null,"type":"Alert"})", "duplicate field `type` at line 1 column 33"},
        Case{R"({"data":null,"type":"Ping","data":1})", "duplicate field `data` at line 1 column 33"},
        Case{R"({"type":"ping"})",
             "unknown variant `ping`, expected one of `Alert`, `NewsContext`, `Status`, `Ping` at line 1 column 14"},
        // A bad "type" is reported before any fault of a "data" that came first.
        Case{R"({"data":{},"type":"Nope"})",
             "unknown variant `Nope`, expected one of `Alert`, `NewsContext`, `Status`, `Ping` at line 1 column 24"},
        // ...but malformed JSON in that "data" before anything about "type".
        Case{R"({"data":[1,,"type":"Nope"})", "expected value at line 1 column 12"},
        Case{R"({"type":{"Ping":{}}})", "invalid type: map, expected unit at line 1 column 16"},
        Case{R"({"type":{"Ping":null,"Status":null}})", "expected value at line 1 column 20"},
        Case{R"({"type":{}})", "expected value at line 1 column 10"},
        Case{R"({"type":5})", "expected value at line 1 column 9"},
        Case{R"({"type":null})", "expected value at line 1 column 9"},
        Case{R"({"type":"Ping","x":[1 2]})", "expected `,` or `]` at line 1 column 23"},
        // A skipped number is only checked for its form; a buffered one is converted.
        Case{R"({"type":"Ping","x":1e400})", "Ping"},
        Case{R"({"data":1e400,"type":"Ping"})", "number out of range at line 1 column 13"},
        Case{R"({"type":"Ping","x":1,})", "trailing comma at line 1 column 22"},
        Case{R"({"type":"Ping" "data":null})", "expected `,` or `}` at line 1 column 16"},
        Case{R"({"type":"Ping")", "EOF while parsing an object at line 1 column 14"}));

// Errors in the shape of the whole text: array forms with a wrong tag or extra elements, trailing
// text, top-level values that are not an object or array, empty input at column 0, and a leading
// byte-order mark, which is rejected at column 1.
INSTANTIATE_TEST_SUITE_P(
    Forms, Envelope,
    ::testing::Values(
        Case{R"([{"Ping":null},null])", "invalid type: map, expected variant identifier at line 1 column 1"},
        Case{R"([5,null])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
        Case{R"(["Nope",null])",
             "unknown variant `Nope`, expected one of `Alert`, `NewsContext`, `Status`, `Ping` at line 1 column 7"},
        Case{R"(["Ping",null,1])", "trailing characters at line 1 column 14"},
        Case{R"(["Ping",null,])", "trailing comma at line 1 column 14"},
        Case{R"(["Ping" null])", "expected `,` or `]` at line 1 column 9"},
        Case{R"({"type":"Ping"} x)", "trailing characters at line 1 column 17"},
        Case{R"({"type":"Ping"}{})", "trailing characters at line 1 column 16"},
        Case{R"("Ping")",
             "invalid type: string \"Ping\", expected adjacently tagged enum ServerMessage at line 1 column 6"},
        Case{R"(5)", "invalid type: integer `5`, expected adjacently tagged enum ServerMessage at line 1 column 1"},
        Case{R"(null)", "invalid type: null, expected adjacently tagged enum ServerMessage at line 1 column 4"},
        Case{
            R"(-1.5e3)",
            "invalid type: floating point `-1500.0`, expected adjacently tagged enum ServerMessage at line 1 column 6"},
        Case{"", "EOF while parsing a value at line 1 column 0"},
        Case{"  \n ", "EOF while parsing a value at line 2 column 1"},
        Case{"\xEF\xBB\xBF{\"type\":\"Ping\"}", "expected value at line 1 column 1"},
        Case{"{\n  \"type\": \"Ping\",\n  \"data\": nulL\n}", "expected ident at line 3 column 14"},
        Case{R"({"type":"Alert","data":null})",
             "invalid type: null, expected struct AlertRowWrapper at line 1 column 27"},
        Case{R"({"data":null,"type":"Alert","x":1})",
             "invalid type: null, expected struct AlertRowWrapper at line 1 column 27"},
        Case{R"({"type":"Alert","data":[1]})",
             "invalid type: sequence, expected struct AlertRowWrapper at line 1 column 23"},
        Case{R"({"type":"NewsContext","data":"x"})",
             "invalid type: string \"x\", expected struct NewsContext at line 1 column 32"},
        Case{R"({"type":"NewsContext","data":5})",
             "invalid type: integer `5`, expected struct NewsContext at line 1 column 30"},
        Case{R"({"data":5,"type":"NewsContext"})",
             "invalid type: integer `5`, expected struct NewsContext at line 1 column 31"}));

// depth 3 gives "[[[]]]": depth opening brackets followed by as many closing ones, 2 × depth
// characters in all.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Counting for 126: the 8 characters of {"data": and 252 brackets end at column 260,
// ,"type":"Ping" takes the text to 274, and the fault is reported at the closing brace at 275,
// once the type is known.
TEST(EnvelopeDepth, BufferedDataCountsAgainstTheLimit) {
  // The message's object is level 1: 126 arrays in "data" reach level 127.
  EXPECT_EQ(decode("{\"data\":" + nested_arrays(126) + ",\"type\":\"Ping\"}"),
            "invalid type: sequence, expected unit variant ServerMessage::Ping at line 1 column 275");
  // With 127 arrays, buffering itself fails: 8 + 127 = 135 is the column of the 127th opening
  // bracket, which would reach level 128.
  EXPECT_EQ(decode("{\"data\":" + nested_arrays(127) + ",\"type\":\"Ping\"}"),
            "recursion limit exceeded at line 1 column 135");
}

TEST(EnvelopeDepth, SkippedMembersNestToAnyDepth) {
  // Members other than "type" and "data" are only scanned for their form, so their depth is not
  // limited, whether they come before or after "type".
  EXPECT_EQ(decode("{\"x\":" + nested_arrays(1000) + ",\"type\":\"Ping\"}"), "Ping");
  // 100,000 levels: a recursive reader would exhaust the stack.
  EXPECT_EQ(decode("{\"type\":\"Ping\",\"x\":" + nested_arrays(100000) + "}"), "Ping");
  // A skipped member can also sit inside a Status "data" object; the 100,000 nested objects below
  // test its depth there.
  std::string objects = "{\"type\":\"Status\",\"data\":{\"connected\":true,\"x\":";
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  // The 100,000 closing braces end the nested objects, and the final two close "data" and then the
  // message.
  objects += "1" + std::string(100000, '}') + "}}";
  EXPECT_EQ(decode(objects), "Status true");
}

// The fixtures hold full-size messages and check that the decoding reaches the symbol fields
// compared in decode.
TEST(EnvelopeSamples, RealisticMessagesDecode) {
  EXPECT_EQ(decode(testing::feed_fixture("alert_message.json")), "Alert NVDA");
  EXPECT_EQ(decode(testing::feed_fixture("news_message.json")), "NewsContext NVDA");
}

// The same content gives the same record whichever key comes first, and the
// same message apart from the position.
TEST(EnvelopeSamples, DataBeforeTypeGivesTheSameRecord) {
  // data_first rewrites each fixture so that "data" comes before "type"; the two decoded records
  // are compared with ==.
  for (const char* name : {"alert_message.json", "news_message.json"}) {
    const std::string type_first = testing::feed_fixture(name);
    auto a = feed::ServerMessage::from_json(type_first);
    auto b = feed::ServerMessage::from_json(testing::data_first(type_first));
    ASSERT_TRUE(a.ok()) << a.error().message;
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_EQ(*a, *b) << name;
  }
}

// A large buffered value: the thread's tape gives its memory back after,
// and the next message decodes as ever.
TEST(EnvelopeSamples, LargeBufferedContentThenSmallMessages) {
  // This builds 200,001 elements; the error is reported at the final brace, which is the last
  // character, so the column equals many.size().
  std::string many = "{\"data\":[";
  for (int i = 0; i < 200000; ++i) many += "1,";
  many += "1],\"type\":\"Status\"}";
  EXPECT_EQ(decode(many), "invalid type: sequence, expected struct variant ServerMessage::Status at line 1 column " +
                              std::to_string(many.size()));
  // A small message decoded straight after the large buffered one must come out as usual.
  EXPECT_EQ(decode(R"({"data":{"connected":true},"type":"Status"})"), "Status true");
}

// The test checks that decoding the same text again on one thread gives a record equal to the
// first, with a successful and a failing decode in between each time.
TEST(EnvelopeSamples, MessagesDecodeAgainAndAgainOnOneThread) {
  const std::string alert = testing::feed_fixture("alert_message.json");
  const std::string news = testing::feed_fixture("news_message.json");
  auto first = feed::ServerMessage::from_json(alert);
  ASSERT_TRUE(first.ok());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(decode(news), "NewsContext NVDA");
    // The fault is reported at column 30, the closing brace of the "data" object, where the
    // decoder finds that timestamp is missing.
    EXPECT_EQ(decode(R"({"type":"Alert","data":{"x":1}})"), "missing field `timestamp` at line 1 column 30");
    auto again = feed::ServerMessage::from_json(alert);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
  }
}

}  // namespace
}  // namespace quorvane::feed
