/*
 * Builds each kind of DecodeError: each builder formats its fixed message shape with fmt and sets
 * the matching Kind. one_of renders the accepted variant names for unknown_variant.
 */
#include "models/decode/decode_error.hpp"

#include <fmt/format.h>

#include "models/excerpt.hpp"

namespace quorvane::decode {

using Kind = DecodeError::Kind;

Failure<DecodeError> invalid_type(const Found& found, std::string_view expected) {
  return error(fmt::format("invalid type: {}, expected {}", found.describe(), expected), Kind::InvalidType);
}

Failure<DecodeError> invalid_value(const Found& found, std::string_view expected) {
  return error(fmt::format("invalid value: {}, expected {}", found.describe(), expected), Kind::InvalidValue);
}

Failure<DecodeError> invalid_length(std::size_t length, std::string_view expected) {
  return error(fmt::format("invalid length {}, expected {}", length, expected), Kind::InvalidLength);
}

Failure<DecodeError> missing_field(std::string_view name) {
  return error(fmt::format("missing field `{}`", name), Kind::MissingField);
}

Failure<DecodeError> duplicate_field(std::string_view name) {
  return error(fmt::format("duplicate field `{}`", name), Kind::DuplicateField);
}

// Example: {"a", "b", "c"} gives "one of `a`, `b`, `c`"; an empty list gives an empty string.
std::string one_of(std::span<const std::string_view> variants) {
  switch (variants.size()) {
    case 0: return "";
    case 1: return fmt::format("`{}`", variants[0]);
    case 2: return fmt::format("`{}` or `{}`", variants[0], variants[1]);
    default: {
      std::string text = "one of ";
      for (std::size_t i = 0; i < variants.size(); ++i) {
        if (i > 0) text += ", ";
        fmt::format_to(std::back_inserter(text), "`{}`", variants[i]);
      }
      return text;
    }
  }
}

Failure<DecodeError> unknown_variant(std::string_view name, std::span<const std::string_view> variants,
                                     std::size_t quoted_bytes) {
  // excerpt shortens the name to quoted_bytes before it is placed in the message.
  const Excerpt shown = excerpt(name, quoted_bytes);
  // An empty list is handled here, because one_of would render it as nothing after "expected".
  if (variants.empty())
    return error(fmt::format("unknown variant `{}`, there are no variants", shown), Kind::UnknownVariant);
  return error(fmt::format("unknown variant `{}`, expected {}", shown, one_of(variants)), Kind::UnknownVariant);
}

}  // namespace quorvane::decode
