/*
 * Draws the alert table by rewriting the same block of terminal lines in place. print_legend
 * writes the legend once and reserves the block. After that, add_alert and apply_news change the
 * stored rows and call render, which moves the cursor back to the block's top and rebuilds it in
 * frame_ as one text; clear_area blanks the block the same way. Each drawing first calls
 * size_changed against drawn_size_, so a resized terminal gets a cleared screen, and drawn_height
 * cuts the block to what fits.
 */
#include "src/display/alert_display.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "src/display/drawn_part.hpp"
#include "src/display/styles.hpp"
#include "src/display/texts.hpp"
#include "src/display/time_text.hpp"
#include "tools/quorvane-core/src/config/config.hpp"
#include "tools/quorvane-core/src/row/whole_cells.hpp"

namespace quorvane::display {

using namespace display;

namespace {
// Around the rows: the blank line, the top border, the header and the footer.
constexpr std::size_t kFrameLines = 4;
}  // namespace

AlertDisplay::AlertDisplay(const DisplaySettings& settings, terminal::Output& out, terminal::Output& err, Clock clock,
                           SizeProbe size)
    : alerts_(settings.max_alerts),
      display_lines_(settings.display_lines),
      audio_alerts_(settings.audio_alerts),
      display_mode_(settings.display_mode),
      min_tier_(settings.min_tier),
      out_(out),
      err_(err),
      clock_(std::move(clock)),
      size_(std::move(size)) {}

// With 10 display lines in Standard mode (2 lines per alert), the area is 10 * 2 + 4 = 24 lines.
std::size_t AlertDisplay::area_height() const { return display_lines_ * lines_per_alert() + kFrameLines; }

std::size_t AlertDisplay::drawn_height() const {
  const std::size_t height = area_height();
  // For a 24-line area, an unknown size or a 30-row terminal gives 24, and a 20-row terminal gives
  // 19.
  if (!drawn_size_ || drawn_size_->rows > height) return height;
  // A line feed on the terminal's last line would scroll it.
  return drawn_size_->rows > 0 ? drawn_size_->rows - 1 : 0;
}

bool AlertDisplay::size_changed() {
  if (!size_) return false;
  const std::optional<terminal::TerminalSize> now = size_();
  if (!now) return false;
  // The first known size only records a baseline and reports no change. An unknown size keeps the
  // previous record.
  const bool changed = drawn_size_ && *drawn_size_ != *now;
  drawn_size_ = now;
  return changed;
}

// The legend is built into one string and sent to err in one write. The closing size check records
// the baseline size, so the first render does not clear the screen.
void AlertDisplay::print_legend() {
  std::string legend;
  const auto heading = [&](std::string_view text) { legend.append(kDim).append(text).append(kReset).append("\n"); };
  legend.append(kBold).append(kLegendTitle).append(kReset).append("\n");
  heading(std::string(kLegendMonitoringLead).append(config::kDefaultAlertsExchange));
  legend.append("\n");

  heading(kLegendAlertTypes);
  legend.append(kLegendIndent);
  for (const LegendType& entry : kLegendTypes) {
    if (&entry != &kLegendTypes.front()) legend.append(kLegendGap);
    legend.append(type_colour(entry.type)).append(entry.letter).append(kReset).append(" ").append(entry.name);
  }
  legend.append("\n\n");

  heading(kLegendQualityTiers);
  legend.append(kLegendIndent);
  for (std::size_t tier = 0; tier < QualityTier::kCount; ++tier) {
    if (tier > 0) legend.append(kLegendGap);
    legend.append(kTierColours[tier]).append(QualityTier::kNames[tier]).append(kReset).append(" ");
    legend.append(kLegendTierNames[tier]);
  }
  legend.append("\n\n");

  heading(kLegendColumns);
  legend.append(kLegendReverseSplit).append(kLegendNews).append("\n");
  (void)err_.write(legend);
  (void)err_.flush();

  // Reserves the table area; the first redraw flushes it.
  (void)out_.write(std::string(area_height(), '\n'));
  (void)size_changed();
}

void AlertDisplay::render() {
  frame_.clear();
  if (size_changed()) frame_.clear_screen();
  const std::size_t height = drawn_height();
  // Moves the cursor up to the area's top for the height that fits, then caps the drawing at that
  // many lines.
  frame_.cursor_up(height);
  frame_.limit_lines(height);
  frame_.blank_line();
  frame_.top_border();
  frame_.header();
  const std::size_t shown = std::min(display_lines_, alerts_.size());
  for (std::size_t i = 0; i < shown; ++i) {
    frame_.alert_line(alerts_[i]);
    if (display_mode_ == config::DisplayMode::Standard) frame_.second_line(alerts_[i]);
  }
  // Filler lines keep the area at full height whatever the row count: 10 display lines, 3 stored
  // rows and Standard mode give 7 * 2 = 14 filler lines.
  for (std::size_t line = 0; line < (display_lines_ - shown) * lines_per_alert(); ++line) frame_.filler_line();
  frame_.footer(clock_(), alerts_.size(), display_mode_);
  // Nothing to be done about a terminal that cannot be written: the next
  // redraw tries again.
  (void)out_.write(frame_.text());
  (void)out_.flush();
}

void AlertDisplay::add_alert(row::AlertRow row) {
  // The tier filter runs first, so a row below it is never checked for oversized cells or warned
  // about.
  if (!row.tier.at_least(min_tier_)) return;
  if (const std::optional<row::OversizedCell> oversized = row::oversized_cell(row)) {
    row::warn_oversized(*oversized);
    return;
  }
  // The bell goes out as its own write on out_, before the row is stored and drawn.
  if (audio_alerts_ && row.tier == QualityTier::A) {
    (void)out_.write(kBell);
    (void)out_.flush();
  }
  // A full store drops its oldest row to make room; with no room at all the
  // row is dropped at once.
  alerts_.push_front(StoredAlert(drawn_part(std::move(row))));
  render();
}

void AlertDisplay::apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                              const std::vector<std::string>& keywords, std::optional<float> sentiment) {
  // Made once, at the first row it marks.
  std::shared_ptr<const AppliedNews> news;
  for (StoredAlert& alert : alerts_) {
    if (alert.row().symbol != symbol) continue;
    // Built for the first match and shared by every later one, so time_text is moved from only
    // once. With no match, nothing is built and nothing is redrawn.
    if (!news) news = std::make_shared<const AppliedNews>(drawn_news(headline, std::move(time_text), keywords));
    alert.mark(news, sentiment);
  }
  if (news) render();
}

void AlertDisplay::clear_area() {
  frame_.clear();
  // Checks the size as render does, so the erased height matches the current terminal.
  if (size_changed()) frame_.clear_screen();
  frame_.erase_area(drawn_height());
  (void)out_.write(frame_.text());
  (void)out_.flush();
}

}  // namespace quorvane::display
