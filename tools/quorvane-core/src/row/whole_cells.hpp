#pragma once
// The texts of a row that the table draws whole: symbol, volume, tier,
// country and float. The display keeps of every other text only what the
// table can draw, but these cannot be cut without changing the table, so
// an alert with one of them over kWholeCellMaxBytes is refused instead.
// The display refuses it for the feeds, where nothing is acknowledged; the
// broker's consumer refuses it before acknowledging, so the broker
// dead-letters it rather than the alert being acknowledged and then lost.

#include <cstddef>
#include <optional>
#include <string_view>

#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::row {

// The most bytes of a text drawn whole: more than twice the table's width
// even in single-byte characters.
inline constexpr std::size_t kWholeCellMaxBytes = 256;

// A text drawn whole that is over kWholeCellMaxBytes.
struct OversizedCell {
  std::string_view field;  // the row's field name, as the feed spells it
  std::size_t bytes;

  friend bool operator==(const OversizedCell&, const OversizedCell&) = default;
};

// The first text of `row` drawn whole that is over the bound, if any.
std::optional<OversizedCell> oversized_cell(const AlertRow& row);

// Logs at WARN that the alert is dropped for `cell`.
void warn_oversized(const OversizedCell& cell);

}  // namespace quorvane::row
