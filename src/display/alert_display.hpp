#pragma once
// The terminal display: the newest alert rows that passed the tier filter,
// shown in a framed table redrawn in place below the start-up legend.

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/datetime.hpp"
#include "models/quality_tier.hpp"
#include "src/display/display_settings.hpp"
#include "src/display/driver_display.hpp"
#include "src/display/stored_alert.hpp"
#include "src/display/table_frame.hpp"
#include "src/display/time_text.hpp"
#include "src/terminal/output.hpp"
#include "src/terminal/terminal_size.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::display {

// Owned and called by the main task only; nothing here is thread-safe.
class AlertDisplay final : public DriverDisplay {
 public:
  // The clock of the status line: now, in the local offset.
  using Clock = std::function<LocalDateTime()>;
  // The size of the terminal that `out` draws on, nothing when unknown.
  using SizeProbe = std::function<std::optional<terminal::TerminalSize>()>;

  // Reserves room for `max_alerts` rows (the settings are made from the
  // merged configuration by cli::display_settings). `out` receives the
  // table (standard output in the program), `err` the legend (standard
  // error). Writes nothing.
  //
  // A terminal's lines are rearranged when its size changes (a line wider
  // than the terminal may be wrapped onto several, lines may scroll off
  // or come back), so the table's area is no longer where the next redraw
  // looks for it, and what the earlier geometry left stays on the screen.
  // After a change that `size` reports, the next drawing therefore blanks
  // the screen and starts the table at its top.
  //
  // A terminal lower than the table would scroll at every redraw, each
  // time pushing a copy of the table's top into its scrollback. The table
  // is cut at the bottom edge instead, as the terminal cuts it at the right
  // one: the lines that fit are drawn from the top, the newest rows under
  // the header, and the terminal's last line is left to the cursor.
  AlertDisplay(const DisplaySettings& settings, terminal::Output& out, terminal::Output& err,
               Clock clock = display::local_now, SizeProbe size = {});

  // The legend on `err`, then as many line feeds on `out` as the table
  // area has lines, which the first redraw then overwrites.
  void print_legend() override;
  // Redraws the whole table area in place, as one write and one flush.
  void render() override;
  // Stores what the table can draw of `row` (drawn_part.hpp) at the front
  // unless its tier is below the filter or a text it draws whole is over
  // the bound (logged), sounds the bell for tier A when enabled, drops the
  // oldest rows beyond `max_alerts` and redraws.
  void add_alert(row::AlertRow row) override;
  // Marks every stored row of `symbol` (byte for byte) with what the table
  // can draw of the news and redraws once when any matched. An absent
  // sentiment keeps a row's own.
  void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                  const std::vector<std::string>& keywords, std::optional<float> sentiment) override;
  // Blanks the table area and leaves the cursor at its top.
  void clear_area() override;

  // The stored rows, newest first (read-only).
  const boost::circular_buffer<StoredAlert>& alerts() const { return alerts_; }

 private:
  // The table area's height in terminal lines.
  std::size_t area_height() const;
  // The lines of the area drawn on the terminal the last drawing saw: all
  // of them unless it is lower than the area and the cursor's line below.
  std::size_t drawn_height() const;
  // True when the terminal's size differs from the one the last drawing
  // saw (both known); notes the current one.
  bool size_changed();
  std::size_t lines_per_alert() const { return display_mode_ == config::DisplayMode::Compact ? 1 : 2; }

  // Its capacity is `max_alerts`: a full store drops its oldest row.
  boost::circular_buffer<StoredAlert> alerts_;
  std::size_t display_lines_;
  bool audio_alerts_;
  config::DisplayMode display_mode_;
  QualityTier min_tier_;

  terminal::Output& out_;
  terminal::Output& err_;
  Clock clock_;
  SizeProbe size_;
  std::optional<terminal::TerminalSize> drawn_size_;
  display::TableFrame frame_;
};

}  // namespace quorvane::display
