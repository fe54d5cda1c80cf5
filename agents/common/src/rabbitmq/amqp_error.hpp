#pragma once
// The AMQP client's error: its display text, which carries the broker's
// reply code and text when the broker refused (see reply_text.hpp).

#include <string>
#include <utility>

#include "models/result.hpp"

namespace quorvane::rabbitmq {

struct AmqpError {
  explicit AmqpError(std::string t) : text(std::move(t)) {}
  std::string text;
};

template <class T>
using AmqpResult = Result<T, AmqpError>;

inline Failure<AmqpError> amqp_failure(std::string text) { return {AmqpError(std::move(text))}; }

}  // namespace quorvane::rabbitmq
