#include "tools/quorvane-core/src/alert_row.hpp"

namespace quorvane {

// Replaced by the conversion of the evaluated alert model.
AlertRow AlertRow::from_evaluated(const EvaluatedAlert&) { return AlertRow{}; }

}  // namespace quorvane
