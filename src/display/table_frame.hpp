#pragma once
// One redraw of the alert table, composed line by line in a buffer that
// keeps its capacity from frame to frame, so a warm redraw allocates
// nothing and reaches the terminal in one write.

#include <cstddef>
#include <string>
#include <string_view>

#include "models/datetime.hpp"
#include "src/display/columns.hpp"
#include "src/display/stored_alert.hpp"
#include "tools/quorvane-core/src/config/config.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::display {

class TableFrame {
 public:
  // Starts a new frame, with room for any number of lines; the buffer
  // keeps its capacity.
  void clear() {
    text_.clear();
    room_ = kAnyNumber;
  }
  const std::string& text() const { return text_; }

  // The lines that follow, up to `lines` of them, go into the frame; the
  // rest are left out (the bottom of a table that the terminal is too low
  // to show).
  void limit_lines(std::size_t lines) { room_ = lines; }

  // "\x1b[{lines}A": back to the top of the table area. Nothing for no
  // line: the terminal would read "\x1b[0A" as one line up.
  void cursor_up(std::size_t lines);
  // Blanks the whole screen and puts the cursor at its top left.
  void clear_screen();
  void blank_line();
  void top_border();
  void header();
  // The first line of an alert, and in standard mode its second line.
  void alert_line(const StoredAlert& alert);
  void second_line(const StoredAlert& alert);
  void filler_line();
  // The bottom border with the status text of `now`, the number of stored
  // alerts and the mode in its middle, and the line feed after it.
  void footer(const LocalDateTime& now, std::size_t stored, config::DisplayMode mode);
  void footer_line(std::string_view status);
  // Blanks `lines` lines upwards from the cursor and leaves the cursor at
  // column 0 of the first of them; nothing for none.
  void erase_area(std::size_t lines);

 private:
  // Every text that comes from an alert reaches the frame here.
  void cell(std::string_view text, Align align = Align::Left, std::size_t width = 0);
  void line_open();
  void line_close();
  static std::string_view cell_colour(CellColour colour, const row::AlertRow& row);
  // The text of `row` in `column`, unfilled; it may live in `cell_`.
  std::string_view cell_text(const ColumnSpec& column, const StoredAlert& alert);
  std::string_view news_text(const StoredAlert& alert, std::size_t width);
  void headline_text(const StoredAlert& alert);
  void detail_text(const row::AlertRow& row);
  void horizontal(std::size_t count);
  // Counts the line about to be composed; false when the frame has no room
  // left for it.
  bool line_fits();

  static constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

  std::string text_;
  std::size_t room_ = kAnyNumber;
  // Scratch for cells composed of parts; each keeps its capacity too.
  std::string cell_;
  std::string part_;
};

}  // namespace quorvane::display
