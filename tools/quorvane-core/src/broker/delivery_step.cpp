#include "tools/quorvane-core/src/broker/delivery_step.hpp"

#include "models/evaluated_alert.hpp"

namespace quorvane::broker {

Result<consumer::ConsumerEvent, std::string> decode_delivery(std::string_view body) {
  Result<EvaluatedAlert, EvaluatedAlertError> alert = EvaluatedAlert::from_json(body);
  if (!alert) return fail(alert.error().text());
  return consumer::ConsumerEvent(consumer::ConsumerEvent::Evaluated(std::move(alert).value()));
}

Settlement settlement_after_send(async::SendStatus sent) {
  switch (sent) {
    case async::SendStatus::Sent: return Settlement::Ack;
    case async::SendStatus::Closed:
    case async::SendStatus::Cancelled: return Settlement::Leave;
  }
  return Settlement::Leave;
}

}  // namespace quorvane::broker
