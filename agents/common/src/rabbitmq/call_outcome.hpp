#pragma once
// A broker call's outcome as the client's result: a call that ended
// without a value fails with the reason.

#include <string>
#include <utility>

#include "agents/common/src/rabbitmq/amqp_error.hpp"
#include "agents/common/src/rabbitmq/broker_call.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

template <class T>
AmqpResult<T> settled(CallOutcome<AmqpResult<T>>&& outcome) {
  if (outcome.value) return std::move(*outcome.value);
  return amqp_failure(std::string(outcome.loss == CallLoss::Cancelled ? kOperationCancelled : kClientStopped));
}

}  // namespace quorvane::rabbitmq
