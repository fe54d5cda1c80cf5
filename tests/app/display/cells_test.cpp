// The cells of one alert line and of its second line, as the terminal
// shows them (escape sequences stripped) and, where colour matters, byte
// for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "src/display/table_frame.hpp"
#include "src/display/text_width.hpp"
#include "src/display/time_text.hpp"
#include "src/version.hpp"
#include "tests/support/display_rows.hpp"

namespace quorvane::display {
namespace {

using quorvane::testing::local_time;
using quorvane::testing::sample_row;
using quorvane::testing::utc_date;
using quorvane::testing::visible;

// Escape sequences the frame is expected to write; tests that compare whole lines byte for byte
// build their expectations from these, so the frame and these constants must change together.
const std::string kCyan = "\x1b[36m";
const std::string kDim = "\x1b[2m";
const std::string kReset = "\x1b[0m";
const std::string kGreen = "\x1b[92m";
const std::string kRed = "\x1b[91m";
const std::string kYellow = "\x1b[93m";

// The visible cells of the sample row, each at its width.
struct Cells {
  // Defaults are the sample row as drawn, each cell already padded to its width: text cells such
  // as the symbol are filled on the right, numbers such as price and move on the left. A case
  // overrides only the cells its change touches.
  std::string time = "09:30:05";
  std::string code = "H";
  std::string symbol = "AAPL  ";
  std::string price = " $187.25";
  std::string move = "  +2.50%";
  std::string volume = "  1.2M(  3.5x)";
  std::string country = " US";
  std::string float_text = "      15.3B";
  std::string reverse_split = "     ";
  std::string tier = "B";
  std::string bar_time = "09:30:00";
  std::string news = "            ";

  // Rebuilds the escape-free line: the left border and a space, the time in brackets followed by
  // two spaces, one space between each later cell, and the right border with the newline straight
  // after the news cell.
  std::string line() const {
    return "│ (" + time + ")  " + code + " " + symbol + " " + price + " " + move + " " + volume + " " + country + " " +
           float_text + " " + reverse_split + " " + tier + " " + bar_time + " " + news + "│\n";
  }
};

// A fresh frame per call, so text() holds exactly the one line drawn from the stored copy of the
// row; second_line below does the same for the row's second line.
std::string alert_line(const row::AlertRow& row) {
  TableFrame frame;
  frame.alert_line(StoredAlert(row));
  return frame.text();
}

std::string second_line(const row::AlertRow& row) {
  TableFrame frame;
  frame.second_line(StoredAlert(row));
  return frame.text();
}

TEST(DisplayCells, SampleRowIsExactAndNinetyNineWide) {
  // Each line starts by returning to column 0 and erasing to the end of the line. Colour wraps
  // only the border, the bracketed time, the type code, the symbol, the tier and the bar time; the
  // other cells are plain text, which is why the price shows two spaces before it: the separator
  // plus its own padding.
  const std::string expected = "\r\x1b[K" + kCyan + "│" + kReset + " " + kDim + "(09:30:05)" + kReset + "  \x1b[92mH" +
                               kReset + " " + kYellow + "AAPL  " + kReset +
                               "  $187.25   +2.50%   1.2M(  3.5x)  US       15.3B       " + kYellow + "B" + kReset +
                               " " + kDim + "09:30:00" + kReset + "             " + kCyan + "│" + kReset + "\n";
  EXPECT_EQ(alert_line(sample_row()), expected);
  // visible() strips the escapes, so the same row must also match the plain Cells rendering that
  // the table cases build on.
  EXPECT_EQ(Cells{}.line(), visible(expected));
  // Between the borders: one space and the 99 characters of the row text.
  EXPECT_EQ(Cells{}.line().size() - 2 * std::string("│").size() - 1, 100u);
}

// One table case: change edits the sample row, and expect edits the default Cells into the line
// that edit should produce.
struct CellCase {
  const char* name;
  std::function<void(row::AlertRow&)> change;
  std::function<void(Cells&)> expect;
};

// Lets gtest print a failing case by its name instead of dumping the bytes of a struct that holds
// two std::function objects.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class DisplayCellTable : public ::testing::TestWithParam<CellCase> {};

// Both edits start from the defaults, so each case states only its difference and every other cell
// must stay as in the sample line.
TEST_P(DisplayCellTable, ShowsCell) {
  row::AlertRow row = sample_row();
  GetParam().change(row);
  Cells cells;
  GetParam().expect(cells);
  EXPECT_EQ(visible(alert_line(row)), cells.line());
}

// The ratio cell holds five characters: 999.94 still shows as 999.9x, while 999.95 and everything
// above it show >999x. Texts wider than their cell, such as a seven-character volume, a
// nine-character price, a seven-letter symbol or a long tier, are not cut: they widen the line.
// Padding counts characters, not bytes, so μ株 gets four spaces. A missing country, float or bar
// time becomes dashes at the cell's width.
const CellCase kCellCases[] = {
    {"ratio_999_94", [](row::AlertRow& r) { r.volume_ratio = 999.94; }, [](Cells& c) { c.volume = "  1.2M(999.9x)"; }},
    {"ratio_999_95", [](row::AlertRow& r) { r.volume_ratio = 999.95; }, [](Cells& c) { c.volume = "  1.2M( >999x)"; }},
    {"ratio_huge", [](row::AlertRow& r) { r.volume_ratio = 1e9; }, [](Cells& c) { c.volume = "  1.2M( >999x)"; }},
    {"ratio_zero", [](row::AlertRow& r) { r.volume_ratio = 0; }, [](Cells& c) { c.volume = "  1.2M(  0.0x)"; }},
    {"volume_display_long", [](row::AlertRow& r) { r.volume_display = "123.45M"; },
     [](Cells& c) { c.volume = "123.45M(  3.5x)"; }},
    {"move_zero", [](row::AlertRow& r) { r.move_percent = 0; }, [](Cells& c) { c.move = "  +0.00%"; }},
    {"move_negative", [](row::AlertRow& r) { r.move_percent = -1.5; }, [](Cells& c) { c.move = "  -1.50%"; }},
    {"move_rounds", [](row::AlertRow& r) { r.move_percent = 12.346; }, [](Cells& c) { c.move = " +12.35%"; }},
    {"price_wide", [](row::AlertRow& r) { r.price = 12345.678; }, [](Cells& c) { c.price = "$12345.68"; }},
    {"price_small", [](row::AlertRow& r) { r.price = 0.5; }, [](Cells& c) { c.price = "   $0.50"; }},
    {"news_short",
     [](row::AlertRow& r) {
       // Keywords are joined with commas into a 12-character cell; AAA,BB is six characters, so
       // six spaces follow.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"AAA", "BB"};
     },
     [](Cells& c) { c.news = "AAA,BB      "; }},
    {"news_twelve_bytes",
     [](row::AlertRow& r) {
       // EARNINGS,FDA is exactly 12 bytes and shows whole, with no ellipsis.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"EARNINGS", "FDA"};
     },
     [](Cells& c) { c.news = "EARNINGS,FDA"; }},
    {"news_fifteen_bytes",
     [](row::AlertRow& r) {
       // EARNINGS,MERGER is 15 bytes: the first nine characters stay and "..." fills the last
       // three.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"EARNINGS", "MERGER"};
     },
     [](Cells& c) { c.news = "EARNINGS,..."; }},
    // Thirteen bytes but five characters: over the byte limit, so the
    // ellipsis follows, yet the character cut keeps all five.
    {"news_bytes_not_characters",
     [](row::AlertRow& r) {
       // The kept text, five characters plus the ellipsis, is eight characters, so four spaces
       // fill the cell.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"日本語", "株"};
     },
     [](Cells& c) { c.news = "日本語,株...    "; }},
    // However long the list, only its start shows.
    {"news_long_list",
     [](row::AlertRow& r) {
       // 100000 copies give the same nine characters plus the ellipsis as any list longer than 12
       // bytes.
       r.has_breaking_news = true;
       r.breaking_news_keywords.assign(100000, "ABC");
     },
     [](Cells& c) { c.news = "ABC,ABC,A..."; }},
    {"news_long_keyword",
     [](row::AlertRow& r) {
       // A single keyword of 1 << 20 bytes is cut the same way: nine characters, then the
       // ellipsis.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {std::string(1 << 20, 'K')};
     },
     [](Cells& c) { c.news = "KKKKKKKKK..."; }},
    {"news_long_multibyte_keyword",
     [](row::AlertRow& r) {
       // Eighteen three-byte characters: nine are kept, and with the ellipsis that makes twelve
       // characters, so no padding follows.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"日本語日本語日本語日本語日本語日本語"};
     },
     [](Cells& c) { c.news = "日本語日本語日本語..."; }},
    {"news_keywords_without_flag", [](row::AlertRow& r) { r.breaking_news_keywords = {"FDA"}; }, [](Cells&) {}},
    {"news_flag_without_keywords", [](row::AlertRow& r) { r.has_breaking_news = true; }, [](Cells&) {}},
    {"symbol_seven_pushes", [](row::AlertRow& r) { r.symbol = "GOOGLEX"; }, [](Cells& c) { c.symbol = "GOOGLEX"; }},
    {"symbol_multibyte", [](row::AlertRow& r) { r.symbol = "μ株"; }, [](Cells& c) { c.symbol = "μ株    "; }},
    {"no_country", [](row::AlertRow& r) { r.country.reset(); }, [](Cells& c) { c.country = "---"; }},
    {"no_float", [](row::AlertRow& r) { r.float_display.reset(); }, [](Cells& c) { c.float_text = "         --"; }},
    {"reverse_split", [](row::AlertRow& r) { r.reverse_split_date = utc_date(3, 5); },
     [](Cells& c) { c.reverse_split = "03/05"; }},
    {"no_bar_time", [](row::AlertRow& r) { r.bar_timestamp.reset(); }, [](Cells& c) { c.bar_time = "--------"; }},
    {"time_in_stored_offset", [](row::AlertRow& r) { r.timestamp = local_time(23, 59, 59, 9); },
     [](Cells& c) { c.time = "23:59:59"; }},
    {"tier_display_long", [](row::AlertRow& r) { r.tier_display = "Tier B"; }, [](Cells& c) { c.tier = "Tier B"; }},
    {"type_code_multibyte", [](row::AlertRow& r) { r.alert_type_code = U'μ'; }, [](Cells& c) { c.code = "μ"; }},
    // Control characters from the feed never reach the terminal: each
    // becomes U+FFFD and counts as one character.
    {"control_in_symbol", [](row::AlertRow& r) { r.symbol = "A\x1b[2J"; }, [](Cells& c) { c.symbol = "A�[2J "; }},
    {"control_in_volume", [](row::AlertRow& r) { r.volume_display = "1\x07M\x7f"; },
     [](Cells& c) { c.volume = "  1�M�(  3.5x)"; }},
    {"control_in_tier_display", [](row::AlertRow& r) { r.tier_display = "\x1b[31mB"; },
     [](Cells& c) { c.tier = "�[31mB"; }},
    {"c1_in_country",
     [](row::AlertRow& r) {
       // The two bytes decode to one character, so a single U+FFFD replaces them, and with "2J"
       // the country keeps its three-character width.
       r.country =
           "\xC2\x9B"
           "2J";
     },
     [](Cells& c) { c.country = "�2J"; }},
    {"control_in_float", [](row::AlertRow& r) { r.float_display = "\r\n"; },
     [](Cells& c) { c.float_text = "         ��"; }},
    {"control_in_keywords",
     [](row::AlertRow& r) {
       // Both the escape and the bell become U+FFFD; the six characters left need six spaces of
       // padding.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"\x1b]0;x\x07"};
     },
     [](Cells& c) { c.news = "�]0;x�      "; }},
    {"control_type_code", [](row::AlertRow& r) { r.alert_type_code = U'\x1b'; }, [](Cells& c) { c.code = "�"; }},
    {"surrogate_type_code", [](row::AlertRow& r) { r.alert_type_code = 0xD800; }, [](Cells& c) { c.code = "�"; }},
    // So do characters that reorder the line or take no column, and the
    // line and paragraph separators.
    {"right_to_left_override_in_symbol", [](row::AlertRow& r) { r.symbol = "S\u202eABC"; },
     [](Cells& c) { c.symbol = "S�ABC "; }},
    {"embedding_in_symbol", [](row::AlertRow& r) { r.symbol = "\u202aA\u202cB"; },
     [](Cells& c) { c.symbol = "�A�B  "; }},
    {"isolates_in_country", [](row::AlertRow& r) { r.country = "\u2066U\u2069"; }, [](Cells& c) { c.country = "�U�"; }},
    {"marks_in_volume", [](row::AlertRow& r) { r.volume_display = "\u200e1M\u200f"; },
     [](Cells& c) { c.volume = "  �1M�(  3.5x)"; }},
    {"arabic_letter_mark_in_symbol", [](row::AlertRow& r) { r.symbol = "\u061cX"; },
     [](Cells& c) { c.symbol = "�X    "; }},
    {"zero_width_in_float", [](row::AlertRow& r) { r.float_display = "15\u200b.3\u200dB"; },
     [](Cells& c) { c.float_text = "    15�.3�B"; }},
    {"word_joiner_and_bom_in_tier", [](row::AlertRow& r) { r.tier_display = "\ufeffB\u2060"; },
     [](Cells& c) { c.tier = "�B�"; }},
    {"separators_in_keywords",
     [](row::AlertRow& r) {
       // U+2028 and U+2029 are replaced like the controls, leaving four characters and eight
       // spaces.
       r.has_breaking_news = true;
       r.breaking_news_keywords = {"A\u2028B\u2029"};
     },
     [](Cells& c) { c.news = "A�B�        "; }},
    // Their neighbours are ordinary characters.
    {"neighbours_kept", [](row::AlertRow& r) { r.symbol = "\u2027\u202f\u2070\u00a0"; },
     [](Cells& c) { c.symbol = "\u2027\u202f\u2070\u00a0  "; }},
    {"stray_byte_in_symbol", [](row::AlertRow& r) { r.symbol = "A\xFF"; }, [](Cells& c) { c.symbol = "A�    "; }},
};

// The name generator uses each case's name as the test name, so the names must stay unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayCellTable, ::testing::ValuesIn(kCellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The type code's colour is taken from alert_type, and the symbol and tier colours from the tier:
// tier C draws both dim, tier A draws the symbol green.
TEST(DisplayCells, ColoursFollowTypeAndTier) {
  row::AlertRow row = sample_row("TSLA", QualityTier::C);
  row.alert_type = AlertType::MicroSqueeze;
  row.alert_type_code = U'X';  // the colour follows the type, not the letter
  const std::string line = alert_line(row);
  EXPECT_NE(line.find(kYellow + "X" + kReset), std::string::npos) << line;
  EXPECT_NE(line.find(kDim + "TSLA  " + kReset), std::string::npos) << line;
  EXPECT_NE(line.find(kDim + "C" + kReset), std::string::npos) << line;

  // Only the type and the tier change and the letter stays X, so the switch to cyan and green can
  // only come from those two fields.
  row.alert_type = AlertType::LodBounce;
  row.tier = QualityTier::A;
  const std::string other = alert_line(row);
  EXPECT_NE(other.find(kCyan + "X" + kReset), std::string::npos) << other;
  EXPECT_NE(other.find(kGreen + "TSLA  " + kReset), std::string::npos) << other;
}

// Second lines (standard mode).

std::string framed(const std::string& inner) {
  // Every second line uses the same frame as the alert line: line reset, cyan border, one space,
  // the inner text, cyan border, newline.
  return "\r\x1b[K" + kCyan + "│" + kReset + " " + inner + kCyan + "│" + kReset + "\n";
}

// Headline lines put 14 spaces before the coloured ">> " marker; the colour and the reset enclose
// the marker and text but not the indent.
std::string headline_line(const std::string& colour, const std::string& text) {
  return framed("              " + colour + ">> " + text + kReset);
}

// Detail lines are dim from the start, indent included.
std::string detail_line(const std::string& text) { return framed(kDim + "              " + text + kReset); }

// Sets the news flag so the second line takes the headline form; either the headline or the
// sentiment may be absent.
row::AlertRow with_news(std::optional<std::string> headline, std::optional<float> sentiment) {
  row::AlertRow row = sample_row();
  row.has_breaking_news = true;
  row.news_headline = std::move(headline);
  row.news_sentiment = sentiment;
  return row;
}

// The headline column holds 82 characters: 82 show whole, while 83 or more keep 79 plus "...".
// Shorter text is filled with spaces to 82. A sentiment of 0.7 and above draws green, -0.7 and
// below red, and anything between, absent or NaN yellow. A missing headline shows a fixed text in
// the sentiment's colour. Controls and bidirectional marks become U+FFFD before the width is
// counted.
TEST(DisplaySecondLine, HeadlineCutAndColour) {
  const std::string h82(82, 'h');
  const std::string h83(83, 'h');
  struct Case {
    std::optional<std::string> headline;
    std::optional<float> sentiment;
    std::string colour;
    std::string text;
  };
  // NaN must land in the neutral colour, not in either extreme.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {h82, std::nullopt, kYellow, h82},
      {h83, std::nullopt, kYellow, std::string(79, 'h') + "..."},
      {"FDA approves", 0.7f, kGreen, "FDA approves" + std::string(70, ' ')},
      {"FDA approves", 0.69f, kYellow, "FDA approves" + std::string(70, ' ')},
      {"Recall", -0.7f, kRed, "Recall" + std::string(76, ' ')},
      {"Recall", -0.69f, kYellow, "Recall" + std::string(76, ' ')},
      {"Odd", nan, kYellow, "Odd" + std::string(79, ' ')},
      {std::nullopt, 0.9f, kGreen, "Breaking news available" + std::string(59, ' ')},
      {std::string(std::size_t{4} << 20, 'h'), std::nullopt, kYellow, std::string(79, 'h') + "..."},
      {"Halt\x1b[2J\n", std::nullopt, kYellow, "Halt�[2J�" + std::string(73, ' ')},
      {"\u202eyalp\u2069 \u200bnow", std::nullopt, kYellow, "�yalp� �now" + std::string(71, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(second_line(with_news(c.headline, c.sentiment)), headline_line(c.colour, c.text))
        << c.headline.value_or("(none)");
  }
  // 83 characters of two bytes each: cut by characters, not bytes.
  std::string greek;
  // 166 bytes but 83 characters, one past the column, so the cut keeps 79 μ and adds the ellipsis.
  for (int i = 0; i < 83; ++i) greek += "μ";
  std::string greek_cut;
  for (int i = 0; i < 79; ++i) greek_cut += "μ";
  EXPECT_EQ(second_line(with_news(greek, std::nullopt)), headline_line(kYellow, greek_cut + "..."));
  // substr(2) drops one two-byte μ, leaving 82 characters that fill the column exactly and need no
  // padding.
  EXPECT_EQ(second_line(with_news(greek.substr(2), std::nullopt)), headline_line(kYellow, greek.substr(2)));
}

// The detail text is company | sector/industry | source, with each missing part shown as "--". A
// company over 30 characters is cut to 27 plus "...". A sector/industry pair over 35 is cut to 32
// plus "...": the long case is 40 + 1 + 22 = 63, while 20 + 1 + 14 = 35 fits. A sector alone is
// not cut. The whole text is cut at 85: 30 + 3 + 35 + 3 = 71 leaves 14, so the 20-character source
// keeps 11 plus "...".
TEST(DisplaySecondLine, DetailParts) {
  const std::string sector40(40, 's');
  struct Case {
    const char* name;
    std::function<void(row::AlertRow&)> change;
    std::string text;  // before filling to 85
  };
  const Case cases[] = {
      {"sample", [](row::AlertRow&) {}, "Apple Inc. | Technology/Consumer Electronics | polygon"},
      {"nothing",
       [](row::AlertRow& r) {
         r.company_name.reset();
         r.sector.reset();
         r.industry.reset();
         r.data_source.reset();
       },
       "-- | -- | --"},
      {"long_sector_alone",
       [&](row::AlertRow& r) {
         r.sector = sector40;
         r.industry.reset();
       },
       "Apple Inc. | " + sector40 + " | polygon"},
      {"industry_alone", [](row::AlertRow& r) { r.sector.reset(); }, "Apple Inc. | Consumer Electronics | polygon"},
      {"long_sector_with_industry", [&](row::AlertRow& r) { r.sector = sector40; },
       "Apple Inc. | " + std::string(32, 's') + "... | polygon"},
      {"sector_industry_35",
       [](row::AlertRow& r) {
         r.sector = std::string(20, 's');
         r.industry = std::string(14, 'i');
       },
       "Apple Inc. | " + std::string(20, 's') + "/" + std::string(14, 'i') + " | polygon"},
      {"company_30", [](row::AlertRow& r) { r.company_name = std::string(30, 'c'); },
       std::string(30, 'c') + " | Technology/Consumer Electronics | polygon"},
      {"company_31", [](row::AlertRow& r) { r.company_name = std::string(31, 'c'); },
       std::string(27, 'c') + "... | Technology/Consumer Electronics | polygon"},
      {"whole_over_85",
       [](row::AlertRow& r) {
         r.company_name = std::string(30, 'c');
         r.sector = std::string(20, 's');
         r.industry = std::string(14, 'i');
         r.data_source = std::string(20, 'd');
       },
       std::string(30, 'c') + " | " + std::string(20, 's') + "/" + std::string(14, 'i') + " | " + std::string(11, 'd') +
           "..."},
      {"control_in_company", [](row::AlertRow& r) { r.company_name = "Acme\x1b[5m"; },
       "Acme�[5m | Technology/Consumer Electronics | polygon"},
  };
  for (const Case& c : cases) {
    row::AlertRow row = sample_row();
    c.change(row);
    // Expectations are filled to 85 characters with spaces; std::min keeps the unsigned
    // subtraction from wrapping for a text already 85 or more characters long.
    const std::size_t fill = 85 - std::min<std::size_t>(85, char_count(c.text));
    EXPECT_EQ(second_line(row), detail_line(c.text + std::string(fill, ' '))) << c.name;
  }
}

// "─" is three bytes in UTF-8, so the border is built by appending the string rather than by
// repeating a single char.
std::string dashes(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "─";
  return text;
}

// The bottom border spans 100 characters between its corners. The dashes left after the status are
// split in half, with the odd one on the right: 64 characters leave 36, split 18 and 18, and 99
// leave one, which goes on the right. A status of 100 or more characters fills the border alone
// and is not cut.
TEST(DisplayFooter, CentresStatusText) {
  struct Case {
    std::string status;
    std::size_t left, right;
  };
  const Case cases[] = {
      {std::string(64, 's'), 18, 18},
      {std::string(63, 's'), 18, 19},  // the odd one goes right
      {std::string(99, 's'), 0, 1},
      {std::string(100, 's'), 0, 0},
      {std::string(101, 's'), 0, 0},  // longer than the frame: no "─" at all
      {"", 50, 50},
      {"μ" + std::string(63, 's'), 18, 18},  // counted in characters
  };
  for (const Case& c : cases) {
    TableFrame frame;
    frame.footer_line(c.status);
    // The status is dim, and the right dashes switch back to cyan; a single reset closes the line
    // after the corner.
    EXPECT_EQ(frame.text(), "\r\x1b[K" + kCyan + "└" + dashes(c.left) + kDim + c.status + kCyan + dashes(c.right) +
                                "┘" + kReset + "\n")
        << c.status.size();
  }
}

TEST(DisplayFooter, StatusText) {
  TableFrame frame;
  frame.footer(local_time(7, 5, 9, 2), 1234, config::DisplayMode::Compact);
  // The status opens and closes with a space and joins the time, the count with the mode, the
  // version and a closing q with " - ".
  const std::string status = " 07:05:09 - 1234 alerts (compact) - v" + std::string(kVersionText) + " - q ";
  EXPECT_NE(frame.text().find(kDim + status + kCyan), std::string::npos) << frame.text();
}

TEST(DisplayTimeText, TimeOfDayInStoredOffsetAndDateInUtc) {
  struct Case {
    LocalDateTime time;
    std::string expected;
  };
  // One second before the epoch at the default offset must wrap to 23:59:59 of the previous day,
  // not come out negative.
  LocalDateTime before_epoch;
  before_epoch.seconds = std::chrono::sys_seconds{std::chrono::seconds{-1}};
  // The clock is set to 00:15 at offset zero and then given a +5:30 offset. The instant stays the
  // same and the clock reads 05:45, so seconds holds the instant and the offset is applied only
  // when formatting.
  LocalDateTime half_hour_zone = local_time(0, 15, 0, 0);
  half_hour_zone.offset_seconds = 5 * 3600 + 1800;
  // Offsets of +14 and -12 hours show the clock as stored at both ends of the day.
  const Case cases[] = {
      {local_time(9, 30, 5), "09:30:05"},
      {local_time(0, 0, 0, 14), "00:00:00"},
      {local_time(23, 59, 59, -12), "23:59:59"},
      {before_epoch, "23:59:59"},
      {half_hour_zone, "05:45:00"},
  };
  for (const Case& c : cases) {
    std::string text;
    append_time_of_day(text, c.time);
    EXPECT_EQ(text, c.expected);
  }
  std::string date;
  append_month_day(date, utc_date(12, 31));  // 23:00 UTC: still the 31st
  EXPECT_EQ(date, "12/31");
}

}  // namespace
}  // namespace quorvane::display
