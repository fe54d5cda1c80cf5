#pragma once
// What a stored alert keeps: only what the table can ever draw of it, in
// either mode, so that the store's memory stays bounded whatever size of
// text a feed or a broker sends.
//
// Texts that the table cuts (company, sector, industry, data source,
// headline, news keywords) are kept up to the character that tells that a
// cut is due, whole characters only (a well-formed UTF-8 sequence, or one
// byte of an ill-formed one, as the table counts them), so the cut text
// draws byte for byte as the whole one. Texts that the table never draws
// are not kept. Texts that the table draws whole (symbol, volume, country,
// float, tier) cannot be cut without changing the table: an alert with one
// of them over the bound is refused instead (row/whole_cells.hpp).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/display/stored_alert.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::display {

// `row` with every text cut to what the table can draw of it.
row::AlertRow drawn_part(row::AlertRow row);

// The news of one apply_news, cut the same way.
AppliedNews drawn_news(std::string_view headline, std::optional<std::string> time,
                       const std::vector<std::string>& keywords);

}  // namespace quorvane::display
