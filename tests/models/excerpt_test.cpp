// The start of an outside text for a message: bounded, whole characters,
// and how much was left out; the decoder's errors hold no more of a value.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "models/alert_type.hpp"
#include "models/decode/found.hpp"
#include "models/evaluated_alert.hpp"
#include "models/excerpt.hpp"
#include "models/json/error.hpp"
#include "models/utf8.hpp"
#include "tests/support/evaluated_body.hpp"

namespace quorvane {
namespace {

TEST(Excerpt, CutsBetweenCharactersAndCountsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_bytes;
    std::string head;
  };
  const Case cases[] = {
      {"short text whole", "abc", 5, "abc"},
      {"exactly the bound", "abcde", 5, "abcde"},
      {"one byte over", "abcdef", 5, "abcde"},
      {"two-byte character at the bound stays out", "abcd\xc3\xa9", 5, "abcd"},
      {"two-byte character that fits", "abc\xc3\xa9xyz", 5, "abc\xc3\xa9"},
      {"four-byte characters", "\xf0\x9f\x99\x82\xf0\x9f\x99\x82", 7, "\xf0\x9f\x99\x82"},
      {"an ill-formed byte is one character", "ab\xff\xff\xffz", 4, "ab\xff\xff"},
      {"a truncated sequence is cut byte by byte",
       "abc\xe2\x82"
       "def",
       4, "abc\xe2"},
      {"bidi control kept whole (escaped by whoever shows it)",
       "ab\xe2\x80\xae"
       "cd",
       5, "ab\xe2\x80\xae"},
      {"nothing fits", "\xe6\x97\xa5", 2, ""},
  };
  for (const Case& c : cases) {
    const Excerpt shown = excerpt(c.text, c.max_bytes);
    EXPECT_EQ(shown.head, c.head) << c.name;
    EXPECT_EQ(shown.left_out, c.text.size() - c.head.size()) << c.name;
  }
}

TEST(Excerpt, WritesHowManyBytesWereLeftOut) {
  EXPECT_EQ(fmt::format("{}", excerpt("short")), "short");
  const std::string junk(std::size_t{16} << 20, 'x');
  EXPECT_EQ(fmt::format("[{}]", excerpt(junk)), "[" + std::string(kExcerptBytes, 'x') + "... (" +
                                                    std::to_string(junk.size() - kExcerptBytes) + " bytes left out)]");
  // Multibyte text stays well-formed.
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\xc3\xa9";
  EXPECT_TRUE(utf8::valid(excerpt(accents).head));
}

// A value of any size that a peer's JSON decoder rejects shows only its
// start in the error, which the log carries.
TEST(Excerpt, DecoderErrorsHoldOnlyTheStartOfAValue) {
  const std::string huge(std::size_t{4} << 20, 'q');
  const std::string found = decode::Found::string(huge, json::kQuotedBytes).describe();
  EXPECT_EQ(found, "string \"" + std::string(kExcerptBytes, 'q') + "\"... (" +
                       std::to_string(huge.size() - kExcerptBytes) + " bytes left out)");
  EXPECT_EQ(decode::Found::string("short", json::kQuotedBytes).describe(), "string \"short\"");

  const auto variant = AlertType::from_name(huge);
  ASSERT_FALSE(variant.ok());
  EXPECT_LT(variant.error().message.size(), 1024u);
  EXPECT_TRUE(variant.error().message.starts_with("unknown variant `qqqq")) << variant.error().message.substr(0, 64);

  // Through a whole broker record: an alert type of 4 MB, and a text of
  // 4 MB where a number belongs.
  for (const char* key : {"alert_type", "price"}) {
    const auto alert = EvaluatedAlert::from_json(testing::Body().set(key, "\"" + huge + "\"").text());
    ASSERT_FALSE(alert.ok()) << key;
    EXPECT_LT(alert.error().text().size(), 1024u) << key;
    EXPECT_NE(alert.error().text().find(" bytes left out)"), std::string::npos)
        << key << ": " << alert.error().text().substr(0, 400);
  }
}

}  // namespace
}  // namespace quorvane
