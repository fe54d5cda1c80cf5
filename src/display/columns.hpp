#pragma once
// The columns of the alert table, left to right. The header's titles and
// every row's cells are drawn from this one table, so a width, an
// alignment or a gap cannot differ between them.

#include <array>
#include <cstddef>
#include <string_view>

#include "src/display/texts.hpp"

namespace quorvane::display {

enum class Column { Time, Type, Symbol, Price, Move, Volume, Country, Float, ReverseSplit, Tier, BarTime, News };

enum class Align { Left, Right };

// The colour of a column's cells; the header is dim throughout.
enum class CellColour { Plain, Dim, OfType, OfTier };

struct ColumnSpec {
  Column column;
  std::string_view title;
  // In characters; a cell is filled to it and never cut by it. 0 where the
  // cell is as wide as its text.
  std::size_t width;
  Align align;
  CellColour colour;
  std::string_view gap;  // before the column
};

inline constexpr std::array<ColumnSpec, 12> kColumns = {{
    {Column::Time, "(ALRT)", 10, Align::Left, CellColour::Dim, ""},  // "(%H:%M:%S)"
    {Column::Type, "T", 1, Align::Left, CellColour::OfType, "  "},
    {Column::Symbol, "SYMBOL", 6, Align::Left, CellColour::OfTier, " "},
    {Column::Price, "PRICE", 8, Align::Right, CellColour::Plain, " "},
    {Column::Move, "MOVE%", 8, Align::Right, CellColour::Plain, " "},
    {Column::Volume, "VOLUME", 14, Align::Right, CellColour::Plain, " "},
    {Column::Country, "CTY", 3, Align::Right, CellColour::Plain, " "},
    {Column::Float, "FLOAT", 11, Align::Right, CellColour::Plain, " "},
    {Column::ReverseSplit, "RS", 5, Align::Right, CellColour::Plain, " "},
    {Column::Tier, "T", 0, Align::Left, CellColour::OfTier, " "},
    {Column::BarTime, "BARTIME", 8, Align::Right, CellColour::Dim, " "},
    {Column::News, "NEWS", 12, Align::Left, CellColour::Plain, " "},
}};

// The header, and a row whose cells fit their columns (a tier text of one
// character), fill the frame after its leading space.
constexpr std::size_t header_width() {
  std::size_t width = 0;
  for (const ColumnSpec& column : kColumns) {
    width += column.gap.size() + (column.width > column.title.size() ? column.width : column.title.size());
  }
  return width;
}
static_assert(header_width() + 1 == kInnerWidth, "the columns must fill the frame");

}  // namespace quorvane::display
