#pragma once
// The common library's error: one of eleven variants, each with one payload
// and a fixed display prefix ("RabbitMQ error: {}"). The broker code only
// ever builds RabbitMQError; the other variants belong to the type all the
// same.
//
//   CommonResult<void> declare(...) { ... return rabbitmq_error(fmt::format("Failed to ...: {}", text)); }
//   if (rabbitmq::refused(error.broker_reply(), rabbitmq::ReplyCode::NotFound, rabbitmq::kBasicConsume)) ...
//   CommonError error = CommonError::Other("...");
//   log::warn("Failed to verify binding {} -> {}: {}", queue, exchange, error);  // the display text
//
// The application level carries it as the last cause of an AppError chain
// (to_app_error), followed only by its source when it wraps another error.

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "agents/common/src/app_error.hpp"
#include "agents/common/src/rabbitmq/amqp_error.hpp"
#include "models/decode/decode_error.hpp"
#include "models/json/error.hpp"
#include "models/result.hpp"

namespace quorvane {

// The variants, in declaration order.
enum class CommonErrorKind : std::uint8_t {
  ConfigError,
  RabbitMQError,
  WebSocketError,
  SerializationError,
  TomlError,
  IoError,
  AsyncError,
  HealthCheckError,
  ProcessingError,
  ChannelError,
  Other,
};

// A variant whose payload is an owned text. The constructor keeps it from
// being an aggregate (see "Coroutines and g++ 12" in the README).
template <CommonErrorKind K>
struct CommonTextError {
  explicit CommonTextError(std::string t) : text(std::move(t)) {}
  std::string text;
};

// The error a wrapping variant wraps, as an error chain shows it.
struct ErrorSource {
  std::string display;
  std::string debug;
};

class CommonError {
 public:
  using ConfigError = CommonTextError<CommonErrorKind::ConfigError>;
  // A text like the others; beside it, when the broker's refusal of a
  // request caused it, the broker's reply, for callers that decide on it.
  struct RabbitMQError {
    explicit RabbitMQError(std::string t, std::optional<rabbitmq::BrokerReply> r = std::nullopt)
        : text(std::move(t)), reply(r) {}
    std::string text;
    std::optional<rabbitmq::BrokerReply> reply;
  };
  using WebSocketError = CommonTextError<CommonErrorKind::WebSocketError>;
  // The JSON reader's failure.
  struct SerializationError {
    explicit SerializationError(json::Error e) : error(std::move(e)) {}
    json::Error error;
  };
  // The TOML reader's decoding failure.
  struct TomlError {
    explicit TomlError(decode::DecodeError e) : error(std::move(e)) {}
    decode::DecodeError error;
  };
  // An input/output failure of the operating system.
  struct IoError {
    explicit IoError(std::error_code e) : error(e) {}
    std::error_code error;
  };
  using AsyncError = CommonTextError<CommonErrorKind::AsyncError>;
  using HealthCheckError = CommonTextError<CommonErrorKind::HealthCheckError>;
  using ProcessingError = CommonTextError<CommonErrorKind::ProcessingError>;
  using ChannelError = CommonTextError<CommonErrorKind::ChannelError>;
  using Other = CommonTextError<CommonErrorKind::Other>;

  using Variant = std::variant<ConfigError, RabbitMQError, WebSocketError, SerializationError, TomlError, IoError,
                               AsyncError, HealthCheckError, ProcessingError, ChannelError, Other>;

  template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
  CommonError(V variant) : variant_(std::move(variant)) {}

  CommonErrorKind kind() const { return static_cast<CommonErrorKind>(variant_.index()); }
  const Variant& variant() const { return variant_; }

  // The prefix of the variant followed by the payload's display text.
  std::string display() const;
  // The variant's name with the payload's debug form in parentheses:
  // RabbitMQError("text with \"escapes\"\n").
  std::string debug() const;
  // The wrapped error of SerializationError, TomlError and IoError.
  std::optional<ErrorSource> source() const;
  // The broker's reply behind a RabbitMQError, when a refusal caused it.
  std::optional<rabbitmq::BrokerReply> broker_reply() const;

 private:
  Variant variant_;
};

template <class T>
using CommonResult = Result<T, CommonError>;

// The failure RabbitMQError(text), for returning; `reply` is the broker's
// when its refusal is the cause.
inline Failure<CommonError> rabbitmq_error(std::string text,
                                           std::optional<rabbitmq::BrokerReply> reply = std::nullopt) {
  return {CommonError(CommonError::RabbitMQError(std::move(text), reply))};
}

// The error as the last cause of an application-level chain: its display
// text, then its source's display text when it has one.
AppError to_app_error(const CommonError& error);

}  // namespace quorvane

// "{}" formats the display text.
template <>
struct fmt::formatter<quorvane::CommonError> : fmt::formatter<fmt::string_view> {
  template <class Context>
  auto format(const quorvane::CommonError& error, Context& context) const {
    const std::string text = error.display();
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), context);
  }
};
