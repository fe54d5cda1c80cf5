#include "src/display/text_width.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quorvane::display {
namespace {

// "μ" is two bytes, "日本" six bytes shown four columns wide, "é" written
// as e + U+0301 two characters: widths count none of bytes or columns.
constexpr std::string_view kMu = "μSqueeze";
constexpr std::string_view kCjk = "日本";
constexpr std::string_view kCombining = "e\xCC\x81t\xC3\xA9";  // e, U+0301, t, é

TEST(DisplayTextWidth, CountsScalarValues) {
  struct Case {
    std::string_view text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"AAPL", 4},
      {kMu, 8},
      {kCjk, 2},
      {kCombining, 4},
      {"\xF0\x9F\x93\x88", 1},  // one four-byte character
      {"\x1b[2J", 4},           // a control character is one character
      {"a\xFF"
       "b",
       3},              // a stray byte counts as one
      {"\xE6\x97", 2},  // so does each byte of a cut sequence
  };
  for (const Case& c : cases) EXPECT_EQ(char_count(c.text), c.count) << c.text;
}

TEST(DisplayTextWidth, CutKeepsWholeCharacters) {
  struct Case {
    std::string_view text;
    std::size_t count;
    std::string_view expected;
  };
  const Case cases[] = {
      {"EARNINGS,MERGER", 9, "EARNINGS,"},
      {"AAPL", 9, "AAPL"},
      {kMu, 1, "μ"},
      {kMu, 3, "μSq"},
      {"日本語テキスト", 2, kCjk},
      {kCombining, 1, "e"},
      {kCombining, 2, "e\xCC\x81"},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut(c.text, c.count), c.expected) << c.text;
}

TEST(DisplayTextWidth, PadsToCharacters) {
  struct Case {
    std::string_view text;
    std::size_t width;
    std::string_view left;   // right-aligned
    std::string_view right;  // left-aligned
  };
  const Case cases[] = {
      {"AB", 4, "  AB", "AB  "},
      {kCjk, 6, "    日本", "日本    "},  // 4 spaces, not 2 as a column count gives
      {"μ", 3, "  μ", "μ  "},
      {kCombining, 6, "  e\xCC\x81t\xC3\xA9", "e\xCC\x81t\xC3\xA9  "},
      {"TOOLONG", 6, "TOOLONG", "TOOLONG"},  // a width never cuts
      {"", 3, "   ", "   "},
  };
  for (const Case& c : cases) {
    std::string left = "|";
    pad_left(left, c.text, c.width);
    EXPECT_EQ(left, "|" + std::string(c.left)) << c.text;
    std::string right = "|";
    pad_right(right, c.text, c.width);
    EXPECT_EQ(right, "|" + std::string(c.right)) << c.text;
    EXPECT_EQ(padding(c.text, c.width), c.left.size() - c.text.size()) << c.text;
  }
}

}  // namespace
}  // namespace quorvane::display
