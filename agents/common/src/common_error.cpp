/*
 * Renders a CommonError as display text, debug text, an optional source and an AppError chain.
 * Each form starts with the variant's prefix or name, picked by its index. The payload follows:
 * for SerializationError, TomlError and IoError it is the wrapped error's text (ErrorSource); for
 * the text variants, their own text. The wrapped overloads decide per variant type whether a
 * source exists, and display, debug, source and to_app_error all go through them.
 */
#include "agents/common/src/common_error.hpp"

#include <array>
#include <string_view>

#include "agents/common/src/os_error.hpp"
#include "models/decode/found.hpp"

namespace quorvane {

namespace {

// Rows are looked up by variant_.index(), so their order must match the Variant's alternatives and
// CommonErrorKind.
struct VariantTexts {
  std::string_view name;
  std::string_view prefix;
};

// By CommonErrorKind.
constexpr std::array<VariantTexts, 11> kVariantTexts = {{
    {"ConfigError", "Configuration error: "},
    {"RabbitMQError", "RabbitMQ error: "},
    {"WebSocketError", "WebSocket error: "},
    {"SerializationError", "Serialization error: "},
    {"TomlError", "TOML parse error: "},
    {"IoError", "IO error: "},
    {"AsyncError", "Async error: "},
    {"HealthCheckError", "Health check failed: "},
    {"ProcessingError", "Message processing error: "},
    {"ChannelError", "Channel error: "},
    {"Other", "Unknown error: "},
}};

// The operating system's message, as an OS error names itself.
std::string io_display(const std::error_code& error) {
  // Only system and generic codes are passed to os_error_text by number; any other category
  // supplies its own message.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

ErrorSource source_of(const json::Error& error) {
  // Doubled braces print literally, e.g. Error { message: "bad", line: 3, column: 7 }.
  return {error.message, fmt::format("Error {{ message: {}, line: {}, column: {} }}", decode::quoted(error.message),
                                     error.line, error.column)};
}

ErrorSource source_of(const decode::DecodeError& error) {
  return {error.message, fmt::format("DecodeError {{ message: {} }}", decode::quoted(error.message))};
}

ErrorSource source_of(const std::error_code& error) {
  // The display is the OS text, while the debug form adds the raw code.
  return {io_display(error), fmt::format("Os {{ code: {}, message: {} }}", error.value(),
                                         decode::quoted(error_description(error.value())))};
}

// Text variants wrap nothing; callers then append their text through the requires branch.
template <CommonErrorKind K>
std::optional<ErrorSource> wrapped(const CommonTextError<K>&) {
  return std::nullopt;
}
// RabbitMQError counts as a text variant: its reply is not a source.
std::optional<ErrorSource> wrapped(const CommonError::RabbitMQError&) { return std::nullopt; }
// This generic overload is chosen only when neither overload above matches.
template <class Wrapping>
std::optional<ErrorSource> wrapped(const Wrapping& variant) {
  return source_of(variant.error);
}

}  // namespace

std::string CommonError::display() const {
  std::string out(kVariantTexts[variant_.index()].prefix);
  std::visit(
      [&out](const auto& variant) {
        if (const auto source = wrapped(variant)) {
          out += source->display;
        } else if constexpr (requires { variant.text; }) {
          out += variant.text;
        }
      },
      variant_);
  return out;
}

std::string CommonError::debug() const {
  std::string out(kVariantTexts[variant_.index()].name);
  out += '(';
  std::visit(
      [&out](const auto& variant) {
        if (const auto source = wrapped(variant)) {
          out += source->debug;
        } else if constexpr (requires { variant.text; }) {
          out += decode::quoted(variant.text);
        }
      },
      variant_);
  out += ')';
  return out;
}

std::optional<ErrorSource> CommonError::source() const {
  return std::visit([](const auto& variant) { return wrapped(variant); }, variant_);
}

std::optional<rabbitmq::BrokerReply> CommonError::broker_reply() const {
  const auto* broker = std::get_if<RabbitMQError>(&variant_);
  if (broker == nullptr) return std::nullopt;
  return broker->reply;
}

AppError to_app_error(const CommonError& error) {
  // The chain gets two entries: the full display, which already includes the source, over the
  // source's display alone.
  if (const auto source = error.source()) return std::move(AppError(source->display).context(error.display()));
  return AppError(error.display());
}

}  // namespace quorvane
