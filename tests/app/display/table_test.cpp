// Whole redraws, the legend and the clearing of the table area, byte for
// byte.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/cli/settings.hpp"
#include "src/display/alert_display.hpp"
#include "src/version.hpp"
#include "tests/support/display_rows.hpp"

namespace quorvane::display {
namespace {

using testing::local_time;
using testing::sample_row;

const std::string kCyan = "\x1b[36m";
const std::string kDim = "\x1b[2m";
const std::string kReset = "\x1b[0m";
// Bright green and bright yellow, which row_line uses for tier A and tier B rows.
const std::string kGreen = "\x1b[92m";
const std::string kYellow = "\x1b[93m";

// Concatenates count copies; the box characters span several bytes, so std::string(count, c) would
// not do.
std::string repeat(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// Every table line starts with a carriage return and an erase to end of line, so a redraw
// overwrites what was there; the leading space and inner fill the 100 columns between the cyan
// borders, the same width as kFiller.
std::string framed(const std::string& inner) {
  return "\r\x1b[K" + display::kCyan + "│" + display::kReset + " " + inner + display::kCyan + "│" + display::kReset +
         "\n";
}

// An erased empty line, drawn above the top border.
const std::string kBlank = "\r\x1b[K\n";
// "┌─ ALERTS " is 10 columns, so with 91 "─" and the "┐" the border spans 102 columns: two corners
// and the 100 inside.
const std::string kTop = "\r\x1b[K" + display::kCyan + "┌─ ALERTS " + repeat("─", 91) + "┐" + display::kReset + "\n";
const std::string kHeader =
    framed(display::kDim +
           "(ALRT)      T SYMBOL    PRICE    MOVE%         VOLUME CTY       FLOAT    RS T  BARTIME NEWS        " +
           display::kReset);
// Drawn for each table line that no stored alert fills.
const std::string kFiller = "\r\x1b[K" + display::kCyan + "│" + std::string(100, ' ') + "│" + display::kReset + "\n";

// Centres the status in 100 columns of "─", giving the odd column to the right; a 45-character
// status leaves 55, so 27 go left and 28 go right, and a status of 100 or more gets no dashes.
std::string footer(std::size_t stored, std::string_view mode) {
  const std::string status = " 12:34:56 - " + std::to_string(stored) + " alerts (" + std::string(mode) + ") - v" +
                             std::string(kVersionText) + " - q ";
  const std::size_t pad = status.size() < 100 ? 100 - status.size() : 0;
  return "\r\x1b[K" + display::kCyan + "└" + repeat("─", pad / 2) + display::kDim + status + display::kCyan +
         repeat("─", pad - pad / 2) + "┘" + display::kReset + "\n";
}

// The sample row's first line, with its symbol (filled to 6) and tier.
std::string row_line(const std::string& symbol6, const std::string& tier_colour, const std::string& tier) {
  // The sample row's fixed fields, with the tier colour applied to both the symbol and the tier
  // letter.
  return framed(display::kDim + "(09:30:05)" + display::kReset + "  " + kGreen + "H" + display::kReset + " " +
                tier_colour + symbol6 + display::kReset + "  $187.25   +2.50%   1.2M(  3.5x)  US       15.3B       " +
                tier_colour + tier + display::kReset + " " + display::kDim + "09:30:00" + display::kReset +
                "             ");
}

// The second line of an alert in standard mode; the compact table has no such line.
const std::string kDetail =
    framed(display::kDim + "              " + "Apple Inc. | Technology/Consumer Electronics | polygon" +
           std::string(31, ' ') + display::kReset);

LocalDateTime fixed_clock() { return local_time(12, 34, 56, 1); }

// Audio is off, so no bell byte comes before the frames checked byte for byte.
DisplaySettings display_config(std::size_t lines, config::DisplayMode mode) {
  config::Config config;
  config.display.display_lines = lines;
  config.display.display_mode = mode;
  config.display.audio_alerts = false;
  return cli::display_settings(config);
}

// Like the store test's Store, but built from ready DisplaySettings and with the clock at
// 12:34:56, the time the footer shows.
struct Screen {
  terminal::StringOutput out;
  terminal::StringOutput err;
  display::AlertDisplay display;
  explicit Screen(const DisplaySettings& settings) : display(settings, out, err, fixed_clock) {}
};

// Both lines are 102 visible columns: the header's two 3-byte borders and 100 columns between
// them, plus its line feed.
TEST(DisplayTable, HeaderAndBordersAreFrameWide) {
  EXPECT_EQ(testing::visible(kHeader).size(), 2 * 3 + 100 + 1);  // two borders of 3 bytes, the line feed
  EXPECT_EQ(testing::visible(kTop), "┌─ ALERTS " + repeat("─", 91) + "┐\n");
}

// Three display lines in standard mode take two lines each, 6 in all; with the blank line, top,
// header and footer that makes 10, which is why the redraw first moves the cursor up 10 lines.
TEST(DisplayTable, EmptyStore) {
  Screen screen(display_config(3, config::DisplayMode::Standard));
  screen.display.render();
  EXPECT_EQ(screen.out.text(), "\x1b[10A" + kBlank + kTop + kHeader + repeat(kFiller, 6) + footer(0, "standard"));
  EXPECT_EQ(screen.out.writes(), 1u);
  EXPECT_EQ(screen.out.flushes(), 1u);
  EXPECT_EQ(screen.err.text(), "");
}

// With no display lines only the blank line, top, header and footer remain, so the cursor moves up
// 4, and the footer still counts both stored rows.
TEST(DisplayTable, NoDisplayLinesStillCountsStoredRows) {
  Screen screen(display_config(0, config::DisplayMode::Standard));
  screen.display.add_alert(sample_row("AAPL"));
  screen.display.add_alert(sample_row("MSFT"));
  screen.out.clear();
  screen.display.render();
  EXPECT_EQ(screen.out.text(), "\x1b[4A" + kBlank + kTop + kHeader + footer(2, "standard"));
}

// Four stored, three shown, newest first (NVDA, TSLA, MSFT); AAPL is the oldest, so it is only
// counted in the footer; TSLA is tier C, so it is dim, and its news puts RECALL in the NEWS column
// and the headline in place of its detail line.
TEST(DisplayTable, StandardModeThreeLines) {
  Screen screen(display_config(3, config::DisplayMode::Standard));
  screen.display.add_alert(sample_row("AAPL"));
  screen.display.add_alert(sample_row("MSFT"));
  screen.display.add_alert(sample_row("TSLA", QualityTier::C));
  screen.display.add_alert(sample_row("NVDA", QualityTier::A));
  screen.display.apply_news("TSLA", "Recall announced", "2024-03-08T14:00:00+00:00", {"RECALL"}, -0.9f);
  screen.out.clear();
  screen.display.render();

  const std::string tsla = framed(
      display::kDim + "(09:30:05)" + display::kReset + "  " + kGreen + "H" + display::kReset + " " + display::kDim +
      "TSLA  " + display::kReset + "  $187.25   +2.50%   1.2M(  3.5x)  US       15.3B       " + display::kDim + "C" +
      display::kReset + " " + display::kDim + "09:30:00" + display::kReset + " RECALL      ");
  const std::string headline =
      framed("              \x1b[91m>> Recall announced" + std::string(66, ' ') + display::kReset);
  EXPECT_EQ(screen.out.text(), "\x1b[10A" + kBlank + kTop + kHeader + row_line("NVDA  ", kGreen, "A") + kDetail + tsla +
                                   headline + row_line("MSFT  ", kYellow, "B") + kDetail + footer(4, "standard"));
  EXPECT_EQ(screen.out.writes(), 1u);
}

// One alert fills 2 of the 6 row lines, so the 4 that remain are fillers.
TEST(DisplayTable, StandardModeFillsMissingRowsWithTwoLinesEach) {
  Screen screen(display_config(3, config::DisplayMode::Standard));
  screen.display.add_alert(sample_row("AAPL"));
  screen.out.clear();
  screen.display.render();
  EXPECT_EQ(screen.out.text(), "\x1b[10A" + kBlank + kTop + kHeader + row_line("AAPL  ", kYellow, "B") + kDetail +
                                   repeat(kFiller, 4) + footer(1, "standard"));
}

// Compact mode takes one line per alert: 4 lines plus blank, top, header and footer gives 8, and
// of five stored rows the oldest, AAPL, is left out.
TEST(DisplayTable, FullCompactTable) {
  Screen screen(display_config(4, config::DisplayMode::Compact));
  const char* symbols[] = {"AAPL", "MSFT", "AMZN", "META", "GOOG"};
  for (const char* symbol : symbols) screen.display.add_alert(sample_row(symbol));
  screen.out.clear();
  screen.display.render();
  EXPECT_EQ(screen.out.text(), "\x1b[8A" + kBlank + kTop + kHeader + row_line("GOOG  ", kYellow, "B") +
                                   row_line("META  ", kYellow, "B") + row_line("AMZN  ", kYellow, "B") +
                                   row_line("MSFT  ", kYellow, "B") + footer(5, "compact"));
}

// add_alert, apply_news and render each produce exactly one write and one flush.
TEST(DisplayTable, EveryRedrawIsOneWriteAndOneFlush) {
  Screen screen(display_config(3, config::DisplayMode::Standard));
  screen.display.add_alert(sample_row("AAPL"));
  screen.display.apply_news("AAPL", "Headline", std::nullopt, {"FDA"}, std::nullopt);
  screen.display.render();
  EXPECT_EQ(screen.out.writes(), 3u);
  EXPECT_EQ(screen.out.flushes(), 3u);
}

// The legend goes to the error stream, while the output gets the table's 10 lines as line feeds,
// so the first redraw's move up lands below the legend.
TEST(DisplayTable, Legend) {
  Screen screen(display_config(3, config::DisplayMode::Standard));
  screen.display.print_legend();
  const std::string expected =
      "\x1b[1mQuorvane\x1b[0m\n"
      "\x1b[2mMonitoring: palvorine.alerts.evaluated\x1b[0m\n"
      "\n"
      "\x1b[2mAlert Types:\x1b[0m\n"
      "  \x1b[92mH\x1b[0m HOD Break  \x1b[91mL\x1b[0m LOD Break  \x1b[94mV\x1b[0m Vol Accel  \x1b[96mO\x1b[0m Open Mom "
      " "
      "\x1b[95mT\x1b[0m Top Rev  \x1b[36mB\x1b[0m Bot Rev  \x1b[93mS\x1b[0m Squeeze  \x1b[93mM\x1b[0m μSqueeze  "
      "\x1b[91mF\x1b[0m Fade  \x1b[95mR\x1b[0m HOD Rev  \x1b[36mD\x1b[0m LOD Bnc\n"
      "\n"
      "\x1b[2mQuality Tiers:\x1b[0m\n"
      "  \x1b[92mA\x1b[0m High  \x1b[93mB\x1b[0m Medium  \x1b[2mC\x1b[0m Low\n"
      "\n"
      "\x1b[2mColumns:\x1b[0m\n"
      "  RS = Reverse Split Date (if recent)\n"
      "  NEWS = Breaking News Keywords\n"
      "\n";
  EXPECT_EQ(screen.err.text(), expected);
  EXPECT_EQ(screen.out.text(), std::string(10, '\n'));  // the table area, reserved
}

// Compact with 5 lines reserves 5 + 4 = 9; with 0 lines only the 4 fixed lines remain.
TEST(DisplayTable, LegendReservesTheAreaOfTheMode) {
  Screen compact(display_config(5, config::DisplayMode::Compact));
  compact.display.print_legend();
  EXPECT_EQ(compact.out.text(), std::string(9, '\n'));
  Screen none(display_config(0, config::DisplayMode::Compact));
  none.display.print_legend();
  EXPECT_EQ(none.out.text(), std::string(4, '\n'));
}

// Moves up 10, erases each line while feeding down, then moves up 10 again, so the cursor ends at
// the top of the area it cleared, all in one flush.
TEST(DisplayTable, ClearArea) {
  Screen standard(display_config(3, config::DisplayMode::Standard));
  standard.display.add_alert(sample_row());
  standard.out.clear();
  standard.display.clear_area();
  EXPECT_EQ(standard.out.text(), "\x1b[10A\r" + repeat("\x1b[K\n", 10) + "\x1b[10A\r");
  EXPECT_EQ(standard.out.flushes(), 1u);

  // Compact with 2 lines: 2 + 4 = 6.
  Screen compact(display_config(2, config::DisplayMode::Compact));
  compact.display.clear_area();
  EXPECT_EQ(compact.out.text(), "\x1b[6A\r" + repeat("\x1b[K\n", 6) + "\x1b[6A\r");
}

using Size = std::optional<terminal::TerminalSize>;
// Rows come first, then columns: 50 × 140 and 24 × 80.
constexpr terminal::TerminalSize kWide{50, 140};
constexpr terminal::TerminalSize kNarrow{24, 80};

// sizes has one entry for the legend and one per drawing, so it is always one longer than cleared;
// the final check on probed shows that the probe is called once at the legend and once per render.
struct SizeCase {
  const char* name;
  // What the probe says at the legend, then at each drawing.
  std::vector<Size> sizes;
  // Which drawings blank the screen first.
  std::vector<bool> cleared;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class DisplaySize : public ::testing::TestWithParam<SizeCase> {};

// A drawing after a change of the terminal's size blanks the screen and
// starts at its top; otherwise the bytes are the usual ones.
TEST_P(DisplaySize, ADrawingAfterASizeChangeBlanksTheScreenFirst) {
  const SizeCase& c = GetParam();
  terminal::StringOutput out;
  terminal::StringOutput err;
  std::size_t probed = 0;
  display::AlertDisplay display(display_config(3, config::DisplayMode::Standard), out, err, fixed_clock,
                                [&] { return c.sizes.at(probed++); });
  display.print_legend();
  const std::string table = "\x1b[10A" + kBlank + kTop + kHeader + repeat(kFiller, 6) + footer(0, "standard");
  for (std::size_t drawing = 0; drawing < c.cleared.size(); ++drawing) {
    SCOPED_TRACE(drawing);
    out.clear();
    display.render();
    // When a size change is seen, home and erase the whole screen come before the usual table
    // bytes.
    EXPECT_EQ(out.text(), (c.cleared[drawing] ? "\x1b[H\x1b[2J" : "") + table);
  }
  EXPECT_EQ(probed, c.sizes.size());
}

// An unknown size never clears the screen and does not replace the last known one, so in
// unknown_in_between the second kWide equals the first; in unknown_at_the_legend the first known
// size is not a change, and only the move to kNarrow clears.
INSTANTIATE_TEST_SUITE_P(
    Display, DisplaySize,
    ::testing::Values(SizeCase{"unchanged", {kWide, kWide, kWide}, {false, false}},
                      SizeCase{"changed_after_the_legend", {kWide, kNarrow, kNarrow}, {true, false}},
                      SizeCase{"changed_back", {kWide, kWide, kNarrow, kWide, kWide}, {false, true, true, false}},
                      SizeCase{"unknown_in_between", {kWide, std::nullopt, kWide, std::nullopt}, {false, false, false}},
                      SizeCase{"unknown_at_the_legend", {std::nullopt, kWide, kNarrow}, {false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeightCase {
  const char* name;
  unsigned rows;  // of the terminal
  // The lines of the table's ten that the redraw draws, from the top.
  std::size_t drawn;
};
void PrintTo(const HeightCase& c, std::ostream* out) { *out << c.name; }

class DisplayHeight : public ::testing::TestWithParam<HeightCase> {};

// A terminal lower than the table and the cursor's line below it shows the
// table's top: the redraw goes up as many lines as it then draws, so it
// never writes a line feed on the terminal's last line; the clearing blanks
// those lines alone.
TEST_P(DisplayHeight, ARedrawDrawsTheLinesThatFitFromTheTop) {
  const HeightCase& c = GetParam();
  terminal::StringOutput out;
  terminal::StringOutput err;
  display::AlertDisplay display(display_config(3, config::DisplayMode::Standard), out, err, fixed_clock, [&] {
    return Size(terminal::TerminalSize{c.rows, 140});
  });
  display.add_alert(sample_row("AAPL"));
  // The ten lines in drawing order, so the first drawn of them are the ones that fit.
  const std::vector<std::string> lines = {kBlank,  kTop,
                                          kHeader, row_line("AAPL  ", kYellow, "B"),
                                          kDetail, kFiller,
                                          kFiller, kFiller,
                                          kFiller, footer(1, "standard")};
  std::string table;
  for (std::size_t line = 0; line < c.drawn; ++line) table += lines[line];
  // With nothing to draw there is no cursor move at all, yet the render still flushes once.
  const std::string up = c.drawn > 0 ? "\x1b[" + std::to_string(c.drawn) + "A" : "";
  out.clear();
  display.render();
  EXPECT_EQ(out.text(), up + table);
  EXPECT_EQ(out.flushes(), 1u);

  out.clear();
  display.clear_area();
  // The clearing erases only the lines drawn, and with none drawn it writes nothing.
  EXPECT_EQ(out.text(), c.drawn > 0 ? up + "\r" + repeat("\x1b[K\n", c.drawn) + up + "\r" : "");
}

INSTANTIATE_TEST_SUITE_P(Display, DisplayHeight,
                         ::testing::Values(HeightCase{"the_table_and_a_line", 11, 10},
                                           HeightCase{"as_high_as_the_table", 10, 9},
                                           HeightCase{"down_to_the_header", 4, 3}, HeightCase{"two_lines", 2, 1},
                                           HeightCase{"one_line", 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// After the size changes from kWide to kNarrow, clear_area first blanks the screen and then clears
// the usual 10 lines.
TEST(DisplaySize, ClearingAfterASizeChangeBlanksTheScreenFirst) {
  terminal::StringOutput out;
  terminal::StringOutput err;
  Size size = kWide;
  display::AlertDisplay display(display_config(3, config::DisplayMode::Standard), out, err, fixed_clock,
                                [&] { return size; });
  display.render();
  size = kNarrow;
  out.clear();
  display.clear_area();
  EXPECT_EQ(out.text(), "\x1b[H\x1b[2J\x1b[10A\r" + repeat("\x1b[K\n", 10) + "\x1b[10A\r");
}

}  // namespace
}  // namespace quorvane::display
