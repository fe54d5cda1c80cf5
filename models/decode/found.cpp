/*
 * Builds the descriptions a decoder puts into its type-mismatch errors. Each named constructor
 * sets the kind and fills only the one field that kind reads. describe() switches on the kind and
 * formats that field: floats through float_text, characters through utf8::append, and strings
 * through excerpt and quoted, so a long string shows only its head and a count of the bytes left
 * out.
 */
#include "models/decode/found.hpp"

#include <fmt/format.h>

#include "models/decode/float_text.hpp"
#include "models/excerpt.hpp"
#include "models/utf8.hpp"

namespace quorvane::decode {

Found Found::boolean(bool value) {
  Found found(Kind::Boolean);
  found.boolean_ = value;
  return found;
}

Found Found::unsigned_integer(std::uint64_t value) {
  Found found(Kind::Unsigned);
  found.unsigned_ = value;
  return found;
}

Found Found::signed_integer(std::int64_t value) {
  Found found(Kind::Signed);
  found.signed_ = value;
  return found;
}

Found Found::floating(double value) {
  Found found(Kind::Float);
  found.float_ = value;
  return found;
}

Found Found::character(char32_t value) {
  Found found(Kind::Char);
  found.char_ = value;
  return found;
}

// With the default kWhole (npos) for quoted_bytes, excerpt never shortens the text.
Found Found::string(std::string_view text, std::size_t quoted_bytes) {
  Found found(Kind::String);
  found.text_ = text;
  found.quoted_bytes_ = quoted_bytes;
  return found;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // C1 control characters, U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      // Every other byte is copied unchanged, including the bytes of other multibyte UTF-8
      // sequences and invalid bytes.
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

std::string Found::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Unit: return "unit value";
    case Kind::Boolean: return boolean_ ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_);
    case Kind::Signed: return fmt::format("integer `{}`", signed_);
    case Kind::Float: return fmt::format("floating point `{}`", float_text(float_));
    case Kind::Char: {
      std::string text = "character `";
      utf8::append(text, char_);
      text += '`';
      return text;
    }
    case Kind::String: {
      const Excerpt shown = excerpt(text_, quoted_bytes_);
      // The second argument is an Excerpt with an empty head, so only its "... (N bytes left out)"
      // suffix is printed, and nothing is printed when left_out is zero.
      return fmt::format("string {}{}", quoted(shown.head), Excerpt{{}, shown.left_out});
    }
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
  }
  // Reached only when kind_ holds a value outside the enumeration.
  return "value";
}

}  // namespace quorvane::decode
