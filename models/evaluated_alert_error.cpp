/*
 * Renders a decode error and its position as a single message line.
 */
#include "models/evaluated_alert_error.hpp"

#include <fmt/format.h>

namespace quorvane {

std::string EvaluatedAlertError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

}  // namespace quorvane
