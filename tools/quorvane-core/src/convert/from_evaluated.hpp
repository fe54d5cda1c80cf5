#pragma once
// The display row of an alert from the broker. Cannot fail; the alert is
// only read.

#include "models/evaluated_alert.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::convert {

// Every field of the row, its times in local time.
row::AlertRow from_evaluated(const EvaluatedAlert& alert);
// The same row from the enriched and base levels alone: CAUTION with a
// confidence of 0, no win rate, no sample size, no reasoning.
row::AlertRow from_enriched(const EnrichedAlert& alert);
// The row's texts that the table draws whole (row/whole_cells.hpp), as the
// conversion makes them, every other field left empty: what the broker's
// consumer checks before it acknowledges an alert, at a small part of the
// whole conversion's cost.
row::AlertRow whole_cells_of(const EnrichedAlert& alert);

}  // namespace quorvane::convert
