/*
 * Composes one redraw of the alert table as terminal text in text_, one method call per line.
 * Every line-writing method first asks line_fits, so once the room set by limit_lines is spent the
 * remaining lines are dropped whole, while cursor moves, screen clears and erasures cost no room.
 * Alert cells are built by cell_text, often in the scratch buffers cell_ and part_, and copied out
 * by cell, which pads them by character count; a view into cell_ holds only until the next cell is
 * composed.
 */
#include "src/display/table_frame.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "models/utf8.hpp"
#include "src/display/columns.hpp"
#include "src/display/styles.hpp"
#include "src/display/text_width.hpp"
#include "src/display/texts.hpp"
#include "src/display/time_text.hpp"
#include "src/terminal/shown_text.hpp"
#include "src/version.hpp"

namespace quorvane::display {

namespace {

// The UTF-8 form of one character; a value that is no Unicode scalar value
// becomes U+FFFD.
std::string_view encode(char32_t c, char (&bytes)[4]) {
  // The replacement is returned instead of anything written into `bytes`; either view is copied at
  // once by the caller, since its `bytes` lives only in one case block.
  if (!utf8::is_scalar_value(c)) return terminal::kReplacementCharacter;
  // The view spans as many bytes as utf8::encode reports, at most the four that `bytes` holds.
  return {bytes, utf8::encode(c, bytes)};
}

// Appends `value` formatted as `format` says. fmt writes through a string's
// back inserter a character at a time; its own buffer (on the stack, large
// enough for any double) takes the text whole.
template <typename Format>
void append_number(std::string& out, const Format& format, double value) {
  fmt::memory_buffer digits;
  fmt::format_to(std::back_inserter(digits), format, value);
  out.append(digits.data(), digits.size());
}

void append_count(std::string& out, std::size_t count) {
  // fmt::format_int formats into its own buffer, so the digits reach `out` in one append, e.g. 42
  // gives "42".
  const fmt::format_int digits(count);
  out.append(digits.data(), digits.size());
}

// `text` cut to `cut_chars` characters followed by "..." when it is longer
// than `max_chars`.
void shorten(std::string& text, std::size_t max_chars, std::size_t cut_chars) {
  // Measured in characters, not bytes: a 31-character company name with max 30 and cut 27 becomes
  // 27 characters plus "...", exactly 30; a text of 30 or fewer stays whole.
  if (char_count(text) <= max_chars) return;
  // cut returns a prefix of `text` itself, so resizing to its byte length keeps whole characters
  // without a copy.
  text.resize(cut(text, cut_chars).size());
  text.append(kEllipsis);
}

}  // namespace

void TableFrame::cell(std::string_view text, Align align, std::size_t width) {
  // Most cells are printable ASCII: one character per byte, nothing to
  // replace.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  const std::size_t count = plain ? text.size() : char_count(text);
  // A text wider than `width` gets no fill and is not cut; width 0, the default, means no fill at
  // all.
  const std::size_t fill = count < width ? width - count : 0;
  if (fill > 0 && align == Align::Right) text_.append(fill, ' ');
  if (plain) {
    text_.append(text);
  } else {
    // Any byte outside printable ASCII, UTF-8 and control bytes alike, sends the text through
    // terminal::append_shown instead of a raw append.
    terminal::append_shown(text_, text);
  }
  if (fill > 0 && align == Align::Left) text_.append(fill, ' ');
}

// Writes "│ " with a reset after the border, so the frame colour does not run into the first cell.
void TableFrame::line_open() {
  text_.append(kLineStart);
  text_.append(kFrameColour);
  text_.append(kVertical);
  text_.append(kReset);
  text_.push_back(' ');
}

void TableFrame::line_close() {
  text_.append(kFrameColour);
  text_.append(kVertical);
  text_.append(kReset);
  text_.push_back('\n');
}

void TableFrame::horizontal(std::size_t count) {
  // kHorizontal is a multi-byte character, so the run is appended one at a time rather than with
  // append(count, char).
  for (; count > 0; --count) text_.append(kHorizontal);
}

bool TableFrame::line_fits() {
  // Once room_ is 0 every later line is refused, so a table cut by limit_lines keeps its top lines
  // and loses its bottom ones.
  if (room_ == 0) return false;
  --room_;
  return true;
}

void TableFrame::cursor_up(std::size_t lines) {
  if (lines == 0) return;
  text_.append(kCursorUpStart);
  append_count(text_, lines);
  text_.append(kCursorUpEnd);
}

void TableFrame::clear_screen() { text_.append(kClearScreen); }

void TableFrame::blank_line() {
  if (!line_fits()) return;
  text_.append(kLineStart);
  text_.push_back('\n');
}

void TableFrame::top_border() {
  if (!line_fits()) return;
  text_.append(kLineStart);
  text_.append(kFrameColour);
  text_.append(kTopLeft);
  // The title "─ ALERTS " is 9 characters and 91 more "─" follow, so 100 characters, kInnerWidth,
  // lie between the corners, as wide as a filler line.
  text_.append(kTopBorderTitle);
  horizontal(kTopBorderRun);
  text_.append(kTopRight);
  text_.append(kReset);
  text_.push_back('\n');
}

void TableFrame::header() {
  if (!line_fits()) return;
  line_open();
  text_.append(kDim);
  for (const ColumnSpec& column : kColumns) {
    text_.append(column.gap);
    cell(column.title, column.align, column.width);
  }
  text_.append(kReset);
  line_close();
}

void TableFrame::alert_line(const StoredAlert& alert) {
  if (!line_fits()) return;
  const row::AlertRow& row = alert.row();
  line_open();
  for (const ColumnSpec& column : kColumns) {
    text_.append(column.gap);
    // A column with no colour gets neither a colour nor a reset.
    const std::string_view colour = cell_colour(column.colour, row);
    if (!colour.empty()) text_.append(colour);
    // cell_text may return a view into cell_; cell copies it into text_ before the next column
    // overwrites cell_.
    cell(cell_text(column, alert), column.align, column.width);
    if (!colour.empty()) text_.append(kReset);
  }
  line_close();
}

std::string_view TableFrame::cell_colour(CellColour colour, const row::AlertRow& row) {
  switch (colour) {
    case CellColour::Plain: return {};
    case CellColour::Dim: return kDim;
    case CellColour::OfType: return type_colour(row.alert_type);
    case CellColour::OfTier: return tier_colour(row.tier);
  }
  return {};
}

std::string_view TableFrame::cell_text(const ColumnSpec& column, const StoredAlert& alert) {
  const row::AlertRow& row = alert.row();
  switch (column.column) {
    case Column::Time:
      cell_.assign("(");
      append_time_of_day(cell_, row.timestamp);
      cell_.push_back(')');
      return cell_;
    case Column::Type: {
      char code[4];
      cell_.assign(encode(row.alert_type_code, code));
      return cell_;
    }
    case Column::Symbol: return row.symbol;
    case Column::Price:
      cell_.assign(kPricePrefix);
      // E.g. 12.5 gives "$12.50".
      append_number(cell_, FMT_COMPILE("{:.2f}"), row.price);
      return cell_;
    case Column::Move:
      cell_.clear();
      // The sign is always written: 5 gives "+5.00%", -3.2 gives "-3.20%".
      append_number(cell_, FMT_COMPILE("{:+.2f}"), row.move_percent);
      cell_.append(kPercentSuffix);
      return cell_;
    case Column::Volume:
      part_.clear();
      // The ratio goes into part_ because cell_ is filled around it: volume "1.2M" with ratio 12.3
      // gives "  1.2M( 12.3x)", each part right-aligned to widths 6 and 5.
      if (row.volume_ratio >= kVolumeRatioCap) {
        part_.append(kVolumeRatioOverCap);
      } else {
        append_number(part_, FMT_COMPILE("{:.1f}"), row.volume_ratio);
      }
      cell_.clear();
      pad_left(cell_, row.volume_display, kVolumeDisplayWidth);
      cell_.push_back('(');
      pad_left(cell_, part_, kVolumeRatioWidth);
      cell_.append("x)");
      return cell_;
    case Column::Country: return row.country ? std::string_view(*row.country) : kNoCountry;
    case Column::Float: return row.float_display ? std::string_view(*row.float_display) : kNoFloat;
    case Column::ReverseSplit:
      if (!row.reverse_split_date) return kNoReverseSplit;
      cell_.clear();
      append_month_day(cell_, *row.reverse_split_date);
      return cell_;
    case Column::Tier: return row.tier_display;
    case Column::BarTime:
      if (!row.bar_timestamp) return kNoBarTime;
      cell_.clear();
      append_time_of_day(cell_, *row.bar_timestamp);
      return cell_;
    // The news cell also cuts itself to the column width, which cell never does.
    case Column::News: return news_text(alert, column.width);
  }
  return {};
}

std::string_view TableFrame::news_text(const StoredAlert& alert, std::size_t width) {
  const std::vector<std::string>& keywords = alert.breaking_news_keywords();
  if (!alert.has_breaking_news() || keywords.empty()) return {};
  // Only the start of a long list can show: nine characters of at most
  // four bytes each, and whether there is more than twelve bytes.
  constexpr std::size_t kEnough = kNewsBytesRead;
  cell_.clear();
  // At most 36 bytes of each keyword are taken, and no keyword is added once 36 bytes are joined,
  // as drawn_keywords kept them.
  for (std::size_t i = 0; i < keywords.size() && cell_.size() < kEnough; ++i) {
    if (i > 0) cell_.append(kKeywordSeparator);
    cell_.append(std::string_view(keywords[i]).substr(0, kEnough));
  }
  // The limit is in bytes, the cut in characters: a long list of short
  // keywords shows its first nine characters.
  if (cell_.size() > kNewsMaxBytes) {
    // E.g. "merger" and "fda" join to "merger,fda", 10 bytes, shown whole; "acquisition" and
    // "buyout" join to 18 bytes and become "acquisiti...", 12 characters.
    cell_.resize(cut(cell_, kNewsCutChars).size());
    cell_.append(kEllipsis);
  }
  return cut(cell_, width);
}

void TableFrame::second_line(const StoredAlert& alert) {
  if (!line_fits()) return;
  line_open();
  // A marked row's second line shows the headline instead of the company, sector and source.
  if (alert.has_breaking_news()) {
    headline_text(alert);
  } else {
    detail_text(alert.row());
  }
  line_close();
}

void TableFrame::headline_text(const StoredAlert& alert) {
  // Yellow stays for an absent sentiment or one strictly between -0.7 and 0.7; 0.7 gives green,
  // -0.8 red.
  std::string_view colour = kBrightYellow;
  if (alert.news_sentiment()) {
    const float sentiment = *alert.news_sentiment();
    if (sentiment >= kPositiveSentiment) {
      colour = kBrightGreen;
    } else if (sentiment <= kNegativeSentiment) {
      colour = kBrightRed;
    }
  }
  const std::optional<std::string>& headline = alert.news_headline();
  // Only its start can show: one character past the width tells that it
  // must be cut, and characters take four bytes at most.
  constexpr std::size_t kEnough = 4 * kHeadlineCharsRead;
  // A row marked without a headline shows "Breaking news available". The byte prefix keeps at
  // least 83 characters of a long headline, so shorten still sees that it exceeds 82.
  cell_.assign((headline ? std::string_view(*headline) : kBreakingNewsAvailable).substr(0, kEnough));
  // E.g. a 90-character headline becomes its first 79 characters and "...", 82 in all, the cell
  // width.
  shorten(cell_, kHeadlineWidth, kHeadlineCutChars);
  text_.append(kSecondLineIndent);
  text_.append(colour);
  text_.append(kHeadlineMarker);
  cell(cell_, Align::Left, kHeadlineWidth);
  text_.append(kReset);
}

void TableFrame::detail_text(const row::AlertRow& row) {
  cell_.assign(row.company_name ? std::string_view(*row.company_name) : kMissingDetail);
  shorten(cell_, kCompanyMaxChars, kCompanyCutChars);
  cell_.append(kDetailSeparator);

  // Both present give "sector/industry", itself held to 35 characters; one alone is held only by
  // the whole line's cut; neither gives "--".
  if (row.sector && row.industry) {
    part_.assign(*row.sector);
    part_.append(kSectorSeparator);
    part_.append(*row.industry);
    shorten(part_, kSectorMaxChars, kSectorCutChars);
    cell_.append(part_);
  } else if (row.sector || row.industry) {
    cell_.append(row.sector ? *row.sector : *row.industry);
  } else {
    cell_.append(kMissingDetail);
  }
  cell_.append(kDetailSeparator);

  cell_.append(row.data_source ? std::string_view(*row.data_source) : kMissingDetail);
  // The whole detail is held to 85 characters: a 100-character line becomes 82 plus "...".
  shorten(cell_, kDetailWidth, kDetailCutChars);

  text_.append(kDim);
  text_.append(kSecondLineIndent);
  cell(cell_, Align::Left, kDetailWidth);
  text_.append(kReset);
}

void TableFrame::filler_line() {
  if (!line_fits()) return;
  text_.append(kLineStart);
  text_.append(kFrameColour);
  text_.append(kVertical);
  text_.append(kInnerWidth, ' ');
  text_.append(kVertical);
  text_.append(kReset);
  text_.push_back('\n');
}

void TableFrame::footer(const LocalDateTime& now, std::size_t stored, config::DisplayMode mode) {
  // The status is composed in cell_ and written by footer_line as it is, not through cell, e.g. "
  // {time} - 3 alerts (compact) - v{version} - q ".
  cell_.assign(kStatusStart);
  append_time_of_day(cell_, now);
  cell_.append(kStatusAfterTime);
  append_count(cell_, stored);
  cell_.append(kStatusAfterCount);
  cell_.append(mode == config::DisplayMode::Compact ? kCompactName : kStandardName);
  cell_.append(kStatusAfterMode);
  cell_.append(kVersionText);
  cell_.append(kStatusEnd);
  footer_line(cell_);
}

void TableFrame::footer_line(std::string_view status) {
  if (!line_fits()) return;
  // The odd spare character goes right: a 41-character status leaves 59, 29 left and 30 right, so
  // the bottom border spans 100 characters between its corners; a status of 100 or more gets no
  // run.
  const std::size_t pad = padding(status, kInnerWidth);
  const std::size_t left = pad / 2;
  text_.append(kLineStart);
  text_.append(kFrameColour);
  text_.append(kBottomLeft);
  horizontal(left);
  text_.append(kDim);
  text_.append(status);
  text_.append(kFrameColour);
  horizontal(pad - left);
  text_.append(kBottomRight);
  text_.append(kReset);
  text_.push_back('\n');
}

void TableFrame::erase_area(std::size_t lines) {
  if (lines == 0) return;
  // Up to the area's top first, then each line blanked and passed with a line feed, then up again,
  // leaving the cursor at column 0 of the first blanked line.
  cursor_up(lines);
  text_.append(kCarriageReturn);
  for (std::size_t line = 0; line < lines; ++line) {
    text_.append(kEraseLine);
    text_.push_back('\n');
  }
  cursor_up(lines);
  text_.append(kCarriageReturn);
}

}  // namespace quorvane::display
