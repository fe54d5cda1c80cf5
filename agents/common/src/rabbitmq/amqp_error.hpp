#pragma once
// The AMQP client's error: its display text and, when the broker refused a
// request by closing its channel (or the connection), the broker's reply as
// data: the reply code and the method it refused. Decisions read the data,
// never the words: a broker that words its refusals otherwise must not
// silently stop the repairs. The text carries the same code and the
// broker's reply text (reply_text.hpp), for the log and the screen.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "models/result.hpp"

namespace quorvane::rabbitmq {

// The reply codes of the refusals the broker code tells apart.
enum class ReplyCode : std::uint16_t {
  NotFound = 404,
  ResourceLocked = 405,
  PreconditionFailed = 406,
};

// A method by its class and method ids, as the broker's close names the
// method it refused.
struct AmqpMethod {
  constexpr AmqpMethod(std::uint16_t c, std::uint16_t m) : class_id(c), method_id(m) {}
  std::uint16_t class_id;
  std::uint16_t method_id;
  constexpr bool operator==(const AmqpMethod&) const = default;
};

inline constexpr AmqpMethod kQueueDeclare{50, 10};
inline constexpr AmqpMethod kQueueBind{50, 20};
inline constexpr AmqpMethod kBasicConsume{60, 20};

// The broker's close that ended a request.
struct BrokerReply {
  constexpr BrokerReply(std::uint16_t reply_code, AmqpMethod refused) : code(reply_code), method(refused) {}
  std::uint16_t code;
  // Both ids 0 when the close names no method.
  AmqpMethod method;
};

// True when `reply` is the broker's refusal of `method` with `code`.
constexpr bool refused(const std::optional<BrokerReply>& reply, ReplyCode code, AmqpMethod method) {
  return reply && reply->code == static_cast<std::uint16_t>(code) && reply->method == method;
}

struct AmqpError {
  explicit AmqpError(std::string t, std::optional<BrokerReply> r = std::nullopt) : text(std::move(t)), reply(r) {}
  std::string text;
  // Set when the broker closed the channel or the connection under the
  // request; none for failures found on our side.
  std::optional<BrokerReply> reply;
};

template <class T>
using AmqpResult = Result<T, AmqpError>;

inline Failure<AmqpError> amqp_failure(std::string text) { return {AmqpError(std::move(text))}; }

}  // namespace quorvane::rabbitmq
