// What a stored alert keeps of its texts: the frame drawn from the cut row
// is byte for byte the frame drawn from the whole one, in both modes, and
// a cut never splits a character.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "models/utf8.hpp"
#include "src/display/drawn_part.hpp"
#include "src/display/table_frame.hpp"
#include "tests/support/display_rows.hpp"
#include "tools/quorvane-core/src/row/whole_cells.hpp"

namespace quorvane::display {
namespace {

using quorvane::testing::sample_row;

// Builds count copies of part; reserving first keeps the multi-megabyte inputs below from growing
// the buffer step by step.
std::string repeat(std::string_view part, std::size_t count) {
  std::string text;
  text.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) text.append(part);
  return text;
}

const std::string kEacute = "\xc3\xa9";                                // é, two bytes
const std::string kNichi = "\xe6\x97\xa5";                             // 日, three bytes, two columns
const std::string kSmile = "\xf0\x9f\x99\x82";                         // four bytes
const std::string kZeroWidthSpace = "\xe2\x80\x8b";                    // shown as U+FFFD
const std::string kRightToLeft = "\xe2\x80\xae";                       // shown as U+FFFD
// 3 << 19 is 1,572,864 copies of the two-byte é, or 3,145,728 bytes of valid UTF-8, so any cut
// must fall between characters.
const std::string kMegabytes = repeat(kEacute, std::size_t{3} << 19);  // 3 MB

// Compact mode draws the first line of each alert, standard mode both.
struct Frames {
  // The defaulted == lets one EXPECT_EQ compare both modes at once.
  std::string compact;
  std::string standard;
  friend bool operator==(const Frames&, const Frames&) = default;
};

// Separate frames keep the second line's text apart from the first, so standard is built by
// joining the two texts.
Frames frames_of(const StoredAlert& alert) {
  TableFrame first;
  first.alert_line(alert);
  TableFrame second;
  second.second_line(alert);
  return {first.text(), first.text() + second.text()};
}

// Every text of a row, as bytes.
std::size_t text_bytes(const row::AlertRow& row) {
  // Sums the bytes of every text field, drawn or not, counting an absent optional as zero; it
  // measures what drawn_part keeps against the 4096-byte bound.
  std::size_t bytes = row.symbol.size() + row.alert_type_display.size() + row.volume_display.size() +
                      row.tier_display.size() + row.details.size();
  for (const auto* text : {&row.country, &row.float_display, &row.market_cap_display, &row.company_name, &row.sector,
                           &row.industry, &row.data_source, &row.latest_news_ts, &row.news_headline,
                           &row.subscription_type, &row.session_volume_display}) {
    if (*text) bytes += (*text)->size();
  }
  for (const auto* list : {&row.reasoning, &row.reversal_signals, &row.breaking_news_keywords}) {
    for (const std::string& text : *list) bytes += text.size();
  }
  return bytes;
}

// `kept` is the start of `whole`, whole characters only.
void expect_start_of(const std::optional<std::string>& kept, const std::optional<std::string>& whole,
                     const char* name) {
  // Presence must match before anything else, since a cut may shorten a text but not drop or add
  // one. Validity is required only when the whole text is valid, because a prefix of ill-formed
  // bytes may itself be ill-formed.
  ASSERT_EQ(kept.has_value(), whole.has_value()) << name;
  if (!kept) return;
  EXPECT_TRUE(whole->starts_with(*kept)) << name;
  if (utf8::valid(*whole)) {
    EXPECT_TRUE(utf8::valid(*kept)) << name;
  }
}

struct RowCase {
  const char* name;
  std::function<void(row::AlertRow&)> change;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class DrawnPartTable : public ::testing::TestWithParam<RowCase> {};

// drawn_part must keep only what drawing reads. The cut row draws the same bytes as the whole row
// in both modes, and all its texts together stay under 4096 bytes however large the input is.
TEST_P(DrawnPartTable, CutRowDrawsAsTheWholeOne) {
  row::AlertRow whole = sample_row();
  GetParam().change(whole);
  const row::AlertRow kept = drawn_part(whole);
  EXPECT_EQ(frames_of(StoredAlert(kept)), frames_of(StoredAlert(whole)));
  EXPECT_LT(text_bytes(kept), 4096u) << text_bytes(whole);
  for (const auto& [kept_text, whole_text] :
       {std::pair{&kept.company_name, &whole.company_name}, std::pair{&kept.sector, &whole.sector},
        std::pair{&kept.industry, &whole.industry}, std::pair{&kept.data_source, &whole.data_source},
        std::pair{&kept.news_headline, &whole.news_headline}}) {
    expect_start_of(*kept_text, *whole_text, GetParam().name);
  }
  // The keyword list may shrink but not grow, and each kept keyword is a prefix of the one at the
  // same index.
  ASSERT_LE(kept.breaking_news_keywords.size(), whole.breaking_news_keywords.size());
  for (std::size_t i = 0; i < kept.breaking_news_keywords.size(); ++i) {
    expect_start_of(kept.breaking_news_keywords[i], whole.breaking_news_keywords[i], GetParam().name);
  }
  // What the table draws whole stays whole.
  EXPECT_EQ(kept.symbol, whole.symbol);
  EXPECT_EQ(kept.volume_display, whole.volume_display);
  EXPECT_EQ(kept.tier_display, whole.tier_display);
  EXPECT_EQ(kept.country, whole.country);
  EXPECT_EQ(kept.float_display, whole.float_display);
}

// Turns the news flag on and replaces the headline and the keywords; keywords default to none.
void news(row::AlertRow& row, std::optional<std::string> headline, std::vector<std::string> keywords = {}) {
  row.has_breaking_news = true;
  row.news_headline = std::move(headline);
  row.breaking_news_keywords = std::move(keywords);
}

// A sector of `chars` characters, the only part of the detail text.
std::function<void(row::AlertRow&)> sector_alone(std::size_t chars) {
  // With company and source absent, the sector is the only real text of the detail. At 86 and 87
  // two-byte characters, the cut of the whole 85-character detail falls inside the sector.
  return [chars](row::AlertRow& r) {
    r.company_name.reset();
    r.sector = repeat(kEacute, chars);
    r.industry.reset();
    r.data_source.reset();
  };
}

// Cases sit at the limits the table cuts at: 30 and 31 wide characters at the company limit, and
// zero-width, ill-formed or four-byte characters right where the company is cut. They also cover
// 82 and 83 characters at the headline limit, and keywords whose multi-byte or ill-formed
// characters straddle the bytes drawing reads. The rest are megabytes long or never drawn, to test
// the 4096-byte bound.
const RowCase kRowCases[] = {
    {"company_megabytes", [](row::AlertRow& r) { r.company_name = kMegabytes; }},
    {"company_30_wide", [](row::AlertRow& r) { r.company_name = repeat(kNichi, 30); }},
    {"company_31_wide", [](row::AlertRow& r) { r.company_name = repeat(kNichi, 31); }},
    {"company_zero_width_at_the_cut",
     [](row::AlertRow& r) {
       // 26 letters and two zero-width spaces, each drawn as one U+FFFD, bring the company to 28
       // characters just before the wide characters cross the 30-character limit.
       r.company_name = std::string(26, 'c') + kZeroWidthSpace + kZeroWidthSpace + repeat(kNichi, 9);
     }},
    {"company_ill_formed_at_the_cut",
     [](row::AlertRow& r) { r.company_name = std::string(29, 'c') + "\xe2\x82" + repeat("\xff", 100); }},
    {"company_four_byte_at_the_cut",
     [](row::AlertRow& r) { r.company_name = std::string(30, 'c') + repeat(kSmile, 50); }},
    {"sector_and_industry_megabytes",
     [](row::AlertRow& r) {
       // Both megabyte parts combine into sector/industry, which drawing cuts at 35 characters.
       r.sector = kMegabytes;
       r.industry = kMegabytes;
     }},
    {"short_sector_long_industry",
     [](row::AlertRow& r) {
       // A short sector leaves the industry to carry the cut: 100000 four-byte characters.
       r.sector = "Tech";
       r.industry = repeat(kSmile, 100000);
     }},
    {"sector_alone_megabytes",
     [](row::AlertRow& r) {
       r.sector = kMegabytes;
       r.industry.reset();
     }},
    {"industry_alone_megabytes",
     [](row::AlertRow& r) {
       r.sector.reset();
       r.industry = kMegabytes;
     }},
    {"sector_alone_86_fills_the_detail", sector_alone(86)},
    {"sector_alone_87", sector_alone(87)},
    {"data_source_megabytes", [](row::AlertRow& r) { r.data_source = kMegabytes; }},
    {"every_detail_megabytes_no_company",
     [](row::AlertRow& r) {
       r.company_name.reset();
       r.sector = kMegabytes;
       r.industry = kMegabytes;
       r.data_source = kMegabytes;
     }},
    {"detail_bidi_at_the_cut",
     [](row::AlertRow& r) { r.data_source = std::string(40, 'd') + kRightToLeft + kMegabytes; }},
    {"headline_megabytes", [](row::AlertRow& r) { news(r, repeat(kSmile, 1 << 20)); }},
    {"headline_82_wide", [](row::AlertRow& r) { news(r, repeat(kNichi, 82)); }},
    {"headline_83_wide", [](row::AlertRow& r) { news(r, repeat(kNichi, 83)); }},
    {"headline_bidi_at_the_cut", [](row::AlertRow& r) { news(r, std::string(78, 'h') + kRightToLeft + kMegabytes); }},
    {"headline_absent_with_keywords", [](row::AlertRow& r) { news(r, std::nullopt, {std::string(1 << 20, 'K')}); }},
    {"keyword_megabytes", [](row::AlertRow& r) { news(r, "News", {std::string(1 << 20, 'K')}); }},
    {"keywords_many_short", [](row::AlertRow& r) { news(r, "News", std::vector<std::string>(100000, "ABC")); }},
    {"keywords_many_empty", [](row::AlertRow& r) { news(r, "News", std::vector<std::string>(100000, "")); }},
    {"keywords_twelve_bytes_then_many",
     [](row::AlertRow& r) {
       // The first two keywords fill the 12 bytes of the news cell exactly, so only the one-byte
       // keywords after them push the cell into the ellipsis.
       std::vector<std::string> keywords(100000, "X");
       keywords[0] = "EARNINGS";
       keywords[1] = "FDA";
       news(r, "News", keywords);
     }},
    {"keyword_multibyte_across_the_bytes_read",
     [](row::AlertRow& r) {
       // 35 letters followed by four-byte characters: wherever drawing stops reading, the kept
       // keyword must still end between characters.
       news(r, "News", {std::string(35, 'k') + repeat(kSmile, 1000), "second"});
     }},
    {"keyword_ill_formed_across_the_bytes_read",
     [](row::AlertRow& r) { news(r, "News", {std::string(34, 'k') + "\xf0\x9f" + std::string(1000, 'z')}); }},
    {"keywords_wide_and_zero_width",
     [](row::AlertRow& r) {
       news(r, "News", {repeat(kNichi, 5) + kZeroWidthSpace, repeat(kNichi, 100000)});
     }},
    {"news_fields_without_the_flag",
     [](row::AlertRow& r) {
       // Without the flag, none of the news is drawn, so the frames match even if the kept row
       // sheds these texts.
       r.news_headline = kMegabytes;
       r.breaking_news_keywords = std::vector<std::string>(100000, "ABC");
     }},
    {"undrawn_texts_megabytes",
     [](row::AlertRow& r) {
       // None of these texts is drawn, yet each counts toward text_bytes, so the kept row has to
       // bound them too.
       r.alert_type_display = kMegabytes;
       r.details = kMegabytes;
       r.market_cap_display = kMegabytes;
       r.reasoning = std::vector<std::string>(1000, std::string(1000, 'r'));
       r.reversal_signals = {kMegabytes};
       r.latest_news_ts = kMegabytes;
       r.subscription_type = kMegabytes;
       r.session_volume_display = kMegabytes;
     }},
    {"drawn_whole_at_the_bound",
     [](row::AlertRow& r) {
       // Symbol and country sit at kWholeCellMaxBytes, with é repeated half as many times for the
       // same byte count. Cells drawn whole are kept whole up to this bound, and the row must
       // still stay under 4096 bytes.
       r.symbol = std::string(row::kWholeCellMaxBytes, 's');
       r.country = repeat(kEacute, row::kWholeCellMaxBytes / 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, DrawnPartTable, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NewsCase {
  const char* name;
  std::string headline;
  std::vector<std::string> keywords;
};

// drawn_news cuts applied news the way drawn_part cuts a row. Two stored alerts, marked with the
// whole and the cut news and the same second argument, must draw the same frames.
TEST(DrawnNews, AppliedNewsDrawsAsTheWholeOne) {
  const NewsCase cases[] = {
      {"short", "Guidance raised", {"EARNINGS", "FDA"}},
      {"headline_megabytes", kMegabytes, {"X"}},
      {"headline_83_wide", repeat(kNichi, 83), {}},
      {"headline_82_wide", repeat(kNichi, 82), {}},
      {"headline_bidi_at_the_cut", std::string(80, 'h') + kRightToLeft + kMegabytes, {}},
      {"keyword_megabytes", "News", {kMegabytes}},
      {"keywords_many", "News", std::vector<std::string>(100000, "ABC")},
      {"keywords_many_empty", "News", std::vector<std::string>(100000, "")},
      {"keyword_across_the_bytes_read", "News", {std::string(35, 'k') + repeat(kSmile, 1000)}},
  };
  for (const NewsCase& c : cases) {
    const auto whole = std::make_shared<const AppliedNews>(AppliedNews{c.headline, std::nullopt, c.keywords});
    const auto kept = std::make_shared<const AppliedNews>(drawn_news(c.headline, std::nullopt, c.keywords));
    StoredAlert with_whole(sample_row());
    with_whole.mark(whole, 0.9f);
    StoredAlert with_kept(sample_row());
    with_kept.mark(kept, 0.9f);
    EXPECT_EQ(frames_of(with_kept), frames_of(with_whole)) << c.name;
    ASSERT_TRUE(kept->headline);
    // A UTF-8 character takes at most four bytes, so a headline cut at kHeadlineCharsRead
    // characters needs at most four times that many bytes.
    EXPECT_LE(kept->headline->size(), 4 * kHeadlineCharsRead) << c.name;
    EXPECT_TRUE(c.headline.starts_with(*kept->headline)) << c.name;
    EXPECT_TRUE(utf8::valid(*kept->headline)) << c.name;
    std::size_t keyword_bytes = 0;
    for (const std::string& keyword : kept->keywords) keyword_bytes += keyword.size();
    EXPECT_LE(keyword_bytes, 4 * kNewsBytesRead + kNewsBytesRead) << c.name;
    // Even 100000 empty keywords must shrink to at most kNewsBytesRead + 1 entries.
    EXPECT_LE(kept->keywords.size(), kNewsBytesRead + 1) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::display
