// News records, read straight from text and from buffered content, in the
// object and the array form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/news_context.hpp"

namespace quorvane {
namespace {

// Holds a record on success; otherwise `message` holds the failure with its line and column.
struct Outcome {
  std::optional<NewsContext> context;
  std::string message;  // located
};

// The record is read straight from the reader, and reader.end() then rejects anything left after
// it.
Outcome from_text(std::string_view text) {
  json::Reader reader(text);
  auto context = NewsContext::visit_map(reader);
  if (!context.ok()) return {std::nullopt, reader.locate(context.error()).message};
  const decode::Status end = reader.end();
  if (!end.ok()) return {std::nullopt, reader.locate(end.error()).message};
  return {std::move(context).value(), ""};
}

// The whole value is buffered first. A failure found in the buffered copy has no position of its
// own, so it is given the reader's position, which after tape.read lies past the entire value.
Outcome from_buffer(std::string_view text) {
  json::Reader reader(text);
  json::Tape tape;
  auto content = tape.read(reader);
  if (!content.ok()) return {std::nullopt, reader.locate(content.error()).message};
  auto context = NewsContext::visit_map(*content);
  if (!context.ok()) return {std::nullopt, reader.locate(reader.here(fail(context.error())).error).message};
  return {std::move(context).value(), ""};
}

// Cuts at the last " at line ", so that text earlier in the message is kept. A message without a
// position comes back whole, and the empty success message stays empty.
std::string reason(const std::string& message) { return message.substr(0, message.rfind(" at line ")); }

// Both ways must agree on the record and on the message.
std::string decode(std::string_view text, NewsContext* out = nullptr) {
  // Both sources must give the same record, or both none, and the same stripped message. `out` is
  // written only on success.
  const Outcome a = from_text(text);
  const Outcome b = from_buffer(text);
  EXPECT_EQ(a.context, b.context) << text;
  EXPECT_EQ(reason(a.message), reason(b.message)) << text;
  if (out && a.context) *out = *a.context;
  return a.context ? "ok" : reason(a.message);
}

// A complete article in object form with all five of its fields.
constexpr std::string_view kArticle =
    R"({"provider":"p","article_id":"1","headline":"h","article_time":"2024-03-05T14:30:00Z","matched_keywords":["k"]})";

// Six fields of a valid record. `articles` replaces the empty list, and `extra`, which must begin
// with a comma, goes just before the closing brace.
std::string context(std::string_view extra = "", std::string_view articles = "[]") {
  std::string text = R"({"symbol":"ABC","timestamp":"2024-03-05T09:30:00-05:00","has_breaking_news":true,"articles":)";
  text += articles;
  text += R"(,"lookback_minutes":60,"keywords":["a","b"])";
  text += extra;
  return text + "}";
}

TEST(NewsContext, ObjectForm) {
  NewsContext news;
  EXPECT_EQ(decode(context(), &news), "ok");
  EXPECT_EQ(news.symbol, "ABC");
  EXPECT_EQ(news.timestamp.seconds.time_since_epoch().count(), 1709649000);
  EXPECT_TRUE(news.has_breaking_news);
  EXPECT_EQ(news.lookback_minutes, 60u);
  EXPECT_EQ(news.keywords, (std::vector<std::string>{"a", "b"}));
  // An absent news_sentiment gives nullopt, just as an explicit null does on the next line.
  EXPECT_EQ(news.news_sentiment, std::nullopt);
  EXPECT_EQ(decode(context(R"(,"news_sentiment":null)"), &news), "ok");
  EXPECT_EQ(news.news_sentiment, std::nullopt);
  EXPECT_EQ(decode(context(R"(,"news_sentiment":0.1)"), &news), "ok");
  EXPECT_EQ(news.news_sentiment, 0.1f);
  EXPECT_EQ(decode(context(R"(,"news_sentiment":1e39)"), &news), "ok");
  // The float reader's overflow rule holds inside the record: 1e39 becomes infinity.
  EXPECT_EQ(news.news_sentiment, std::numeric_limits<float>::infinity());
  EXPECT_EQ(decode(context(R"(,"news_sentiment":-3)"), &news), "ok");
  // An integer is accepted for the float field.
  EXPECT_EQ(news.news_sentiment, -3.0f);
  EXPECT_EQ(decode(context("", "[" + std::string(kArticle) + "," + std::string(kArticle) + "]"), &news), "ok");
  ASSERT_EQ(news.articles.size(), 2u);
  EXPECT_EQ(news.articles[0].headline, "h");
  EXPECT_EQ(news.articles[0].matched_keywords, (std::vector<std::string>{"k"}));
}

TEST(NewsContext, KeysInAnyOrderAndUnknownKeysSkipped) {
  NewsContext a, b;
  // The unknown key's nested value is skipped whole. Together with reordered keys and a space in
  // place of T in the timestamp, the record still equals one read in field order.
  ASSERT_EQ(decode(context(R"(,"zz":{"deep":[[{"x":null}]]},"news_sentiment":0.5)"), &a), "ok");
  ASSERT_EQ(decode(R"({"news_sentiment":0.5,"keywords":["a","b"],"lookback_minutes":60,"articles":[],)"
                   R"("has_breaking_news":true,"timestamp":"2024-03-05 14:30:00Z","symbol":"ABC"})",
                   &b),
            "ok");
  EXPECT_EQ(a, b);
}

TEST(NewsContext, ArrayForm) {
  const std::string seven = R"(["ABC","2024-03-05T14:30:00Z",true,[],60,["a","b"],0.5])";
  NewsContext news;
  EXPECT_EQ(decode(seven, &news), "ok");
  EXPECT_EQ(news.news_sentiment, 0.5f);
  EXPECT_EQ(decode(R"(["ABC","2024-03-05T14:30:00Z",true,[],60,["a","b"],null])", &news), "ok");
  EXPECT_EQ(news.news_sentiment, std::nullopt);
  EXPECT_EQ(decode(R"(["ABC","2024-03-05T14:30:00Z",true,[],60,["a","b"]])"),
            "invalid length 6, expected struct NewsContext with 7 elements");
  EXPECT_EQ(decode(R"([])"), "invalid length 0, expected struct NewsContext with 7 elements");
  // Nested articles in array form need all five elements, the last being the keyword list.
  EXPECT_EQ(decode(R"(["ABC","2024-03-05T14:30:00Z",true,[["p","1","h","2024-03-05T14:30:00Z"]],60,[],null])"),
            "invalid length 4, expected struct NewsContextArticle with 5 elements");
  EXPECT_EQ(decode(R"(["ABC","2024-03-05T14:30:00Z",true,[["p","1","h","2024-03-05T14:30:00Z",[]]],60,[],null])"),
            "ok");
}

// Too long an array: the reader's own message from text, a length from the
// buffered copy.
TEST(NewsContext, ArrayFormTooLong) {
  const std::string eight = R"(["ABC","2024-03-05T14:30:00Z",true,[],60,[],null,1])";
  // Counting columns, the eighth element `1` is at column 50 and the closing `]` at column 51.
  // From text, the reader stops at the `1`; the buffered copy counts all eight first and reports
  // at the bracket.
  EXPECT_EQ(from_text(eight).message, "trailing characters at line 1 column 50");
  EXPECT_EQ(from_buffer(eight).message, "invalid length 8, expected 7 elements in sequence at line 1 column 51");
  // Column 50 is the `]` right after the comma.
  EXPECT_EQ(from_text(R"(["ABC","2024-03-05T14:30:00Z",true,[],60,[],null,])").message,
            "trailing comma at line 1 column 50");
  const std::string article =
      R"(["ABC","2024-03-05T14:30:00Z",true,[["p","1","h","2024-03-05T14:30:00Z",[],"x"]],60,[],null])";
  EXPECT_EQ(reason(from_text(article).message), "trailing characters");
  EXPECT_EQ(reason(from_buffer(article).message), "invalid length 6, expected 5 elements in sequence");
}

// A field's own bad value is reported before any missing field: {"lookback_minutes":-1} names the
// value, not `symbol`. Keys are matched case by case, so "Symbol" does not fill `symbol`. When
// several fields are missing, `timestamp` is the one named here. A second `keywords` is a failure,
// not an overwrite.
TEST(NewsContext, Failures) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"{}", "missing field `symbol`"},
      {R"({"Symbol":"ABC","timestamp":"2024-03-05T14:30:00Z"})", "missing field `symbol`"},
      {R"({"symbol":"ABC","has_breaking_news":true,"articles":[],"lookback_minutes":1})", "missing field `timestamp`"},
      {context(R"(,"keywords":["a","b"])"), "duplicate field `keywords`"},
      {context("",
               "[" +
                   std::string(
                       R"({"provider":"p","article_id":"1","headline":"h","article_time":"2024-03-05T14:30:00Z"})") +
                   "]"),
       "missing field `matched_keywords`"},
      {context("", R"([5])"), "invalid type: integer `5`, expected struct NewsContextArticle"},
      {context("", R"({})"), "invalid type: map, expected a sequence"},
      {R"({"symbol":"A","timestamp":"2024-03-05T14:30:00Z","has_breaking_news":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"lookback_minutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"lookback_minutes":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"lookback_minutes":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"news_sentiment":"0.5"})", "invalid type: string \"0.5\", expected f32"},
      {R"({"timestamp":"2024-03-05T14:30:00"})", "premature end of input"},
      {R"({"timestamp":"2024-03-05T14:30:00+24:00"})", "input is out of range"},
      {R"({"timestamp":"2024-03-05T14:30:00Z!"})", "trailing input"},
      {"5", "invalid type: integer `5`, expected struct NewsContext"},
      {"null", "invalid type: null, expected struct NewsContext"},
      {"true", "invalid type: boolean `true`, expected struct NewsContext"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.message) << c.text;
  NewsContext news;
  EXPECT_EQ(decode(R"({"symbol":"A","timestamp":"2024-03-05T14:30:00Z","has_breaking_news":false,"articles":[],)"
                   R"("lookback_minutes":4294967295,"keywords":[]})",
                   &news),
            "ok");
  // The u32 maximum fits the field exactly.
  EXPECT_EQ(news.lookback_minutes, 4294967295u);
}

TEST(NewsContext, TimesAreUtc) {
  NewsContext a, b, c;
  ASSERT_EQ(decode(context(), &a), "ok");
  ASSERT_EQ(decode(R"({"symbol":"ABC","timestamp":"2024-03-05 14:30:00Z","has_breaking_news":true,"articles":[],)"
                   R"("lookback_minutes":60,"keywords":["a","b"]})",
                   &b),
            "ok");
  EXPECT_EQ(a, b);
  ASSERT_EQ(decode(R"({"symbol":"ABC","timestamp":"2024-03-05T14:30:00.123456789Z","has_breaking_news":true,)"
                   R"("articles":[],"lookback_minutes":60,"keywords":[]})",
                   &c),
            "ok");
  // Fractional seconds are kept apart from the whole seconds: .123456789 gives 123456789
  // nanoseconds.
  EXPECT_EQ(c.timestamp.nanoseconds, 123456789u);
}

}  // namespace
}  // namespace quorvane
