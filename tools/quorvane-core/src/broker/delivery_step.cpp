/*
 * Implements the two delivery decisions. decode_delivery parses the body and refuses an alert
 * whose enriched cells the table would reject, before anything is acknowledged. log_refusal writes
 * the matching log line, and settlement_after_send turns the channel send's outcome into Ack or
 * Leave.
 */
#include "tools/quorvane-core/src/broker/delivery_step.hpp"

#include <optional>
#include <utility>

#include "agents/common/src/log.hpp"
#include "models/evaluated_alert.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"

namespace quorvane::broker {

Result<consumer::ConsumerEvent, Refusal> decode_delivery(std::string_view body) {
  Result<EvaluatedAlert, EvaluatedAlertError> alert = EvaluatedAlert::from_json(body);
  if (!alert) return fail(Undecodable{alert.error().text()});
  // Only the alert's enriched data is measured, cell by cell, and the first oversized cell is the
  // refusal.
  if (const std::optional<row::OversizedCell> oversized =
          row::oversized_cell(convert::whole_cells_of(alert->enriched))) {
    return fail(*oversized);
  }
  return consumer::ConsumerEvent(consumer::ConsumerEvent::Evaluated(std::move(alert).value()));
}

void log_refusal(const Refusal& refusal) {
  if (const auto* undecodable = std::get_if<Undecodable>(&refusal)) {
    log::error("Failed to parse evaluated alert: {}", undecodable->text);
  } else {
    row::warn_oversized(std::get<row::OversizedCell>(refusal));
  }
}

Settlement settlement_after_send(async::SendStatus sent) {
  switch (sent) {
    case async::SendStatus::Sent: return Settlement::Ack;
    case async::SendStatus::Closed:
    case async::SendStatus::Cancelled: return Settlement::Leave;
  }
  // Reached only for a value outside the enumerators; it leaves the delivery to the broker rather
  // than acknowledging it.
  return Settlement::Leave;
}

}  // namespace quorvane::broker
