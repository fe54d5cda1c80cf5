#include "models/evaluated_alert_error.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace quorvane {

std::string EvaluatedAlertError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

EvaluatedAlertError::Kind EvaluatedAlertError::kind_of(const decode::DecodeError& error) {
  const std::string_view message = error.message;
  struct Prefix {
    std::string_view text;
    Kind kind;
  };
  static constexpr std::array<Prefix, 8> kPrefixes = {{
      {"invalid type: ", Kind::InvalidType},
      {"invalid value: ", Kind::InvalidValue},
      {"unknown variant `", Kind::UnknownVariant},
      {"missing field `", Kind::MissingField},
      {"duplicate field `", Kind::DuplicateField},
      {"invalid length ", Kind::InvalidLength},
      {"recursion limit exceeded", Kind::DepthLimit},
      {"trailing characters", Kind::TrailingCharacters},
  }};
  for (const Prefix& prefix : kPrefixes) {
    if (message.starts_with(prefix.text)) return prefix.kind;
  }
  static constexpr std::array<std::string_view, 6> kDateTimeMessages = {
      "input is out of range",
      "no possible date and time matching input",
      "input is not enough for unique date and time",
      "input contains invalid characters",
      "premature end of input",
      "trailing input",
  };
  for (const std::string_view text : kDateTimeMessages) {
    if (message == text) return Kind::DateTime;
  }
  return Kind::Syntax;
}

}  // namespace quorvane
