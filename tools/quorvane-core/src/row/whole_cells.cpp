/*
 * Finds the first whole-drawn text of an alert row over kWholeCellMaxBytes and writes the WARN
 * line for a row dropped because of it.
 */
#include "tools/quorvane-core/src/row/whole_cells.hpp"

#include <string>
#include <utility>

#include "agents/common/src/log.hpp"

namespace quorvane::row {

std::optional<OversizedCell> oversized_cell(const AlertRow& row) {
  // The texts are checked in this order, so when several are over the bound the first one here is
  // reported. An absent country or float is a null pointer and passes.
  const std::pair<std::string_view, const std::string*> whole[] = {
      {"symbol", &row.symbol},
      {"volume_display", &row.volume_display},
      {"tier_display", &row.tier_display},
      {"country", row.country ? &*row.country : nullptr},
      {"float_display", row.float_display ? &*row.float_display : nullptr},
  };
  for (const auto& [field, text] : whole) {
    // The bound is inclusive: a 256-byte text passes and a 257-byte one is reported.
    if (text != nullptr && text->size() > kWholeCellMaxBytes) return OversizedCell{field, text->size()};
  }
  return std::nullopt;
}

void warn_oversized(const OversizedCell& cell) {
  log::warn("Alert dropped: its {} is {} bytes long, more than the {} a table cell holds", cell.field, cell.bytes,
            kWholeCellMaxBytes);
}

}  // namespace quorvane::row
