#pragma once
// The field-table readers for JSON values (see models/decode/field_table.hpp):
// one overload of read_value per member type, written once for both value
// sources, json::Reader (text) and json::TapeValue (buffered content), and
// found by argument-dependent lookup on the source. Messages: "invalid
// type: {found}, expected {what}" for a value of another kind, "invalid
// value: {found}, expected {what}" for one out of the type's range; null is
// accepted only by std::optional members (no value).
//
//   type                     accepted                      what
//   bool                     true, false                   a boolean
//   double / float           any number                    f64 / f32
//   signed / unsigned ints   an integer literal in range   i8..i64 / u8..u64
//   std::string              a string                      a string
//   char32_t                 a string of one character     a character
//   std::vector<T>           an array of T                 a sequence
//   UtcDateTime              an RFC 3339 string            an RFC 3339 formatted date and time string
//   LocalDateTime            the same, in local time       (the same)
//
// A number written with a fraction or an exponent is a float, never an
// integer, whatever its value.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/datetime.hpp"
#include "models/datetime_text.hpp"
#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/kind.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/utf8.hpp"

namespace quorvane::json {

inline constexpr std::string_view kDateTimeExpected = "an RFC 3339 formatted date and time string";

template <class T>
concept PlainInteger =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// "i64", "u32", ...
template <PlainInteger T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    if constexpr (sizeof(T) == 2) return "i16";
    if constexpr (sizeof(T) == 4) return "i32";
    if constexpr (sizeof(T) == 8) return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    if constexpr (sizeof(T) == 2) return "u16";
    if constexpr (sizeof(T) == 4) return "u32";
    if constexpr (sizeof(T) == 8) return "u64";
  }
}

// An integer of type T, named `expected` in messages (for member tags that
// name a type otherwise, such as usize).
template <ValueSource V, PlainInteger T>
decode::Status read_integer(V& value, T& out, std::string_view expected) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Number) return value.invalid_type(expected);
  Number number;
  QV_TRY(value.take_number(number));
  switch (number.type) {
    case Number::Type::Unsigned:
      if (!std::in_range<T>(number.u)) {
        return value.here(decode::invalid_value(decode::Found::unsigned_integer(number.u), expected));
      }
      out = static_cast<T>(number.u);
      return {};
    case Number::Type::Signed:
      if (!std::in_range<T>(number.i)) {
        return value.here(decode::invalid_value(decode::Found::signed_integer(number.i), expected));
      }
      out = static_cast<T>(number.i);
      return {};
    case Number::Type::Float: break;
  }
  return value.here(decode::invalid_type(decode::Found::floating(number.f), expected));
}

template <ValueSource V, PlainInteger T>
decode::Status read_value(V& value, T& out, decode::AsNatural) {
  return read_integer(value, out, integer_name<T>());
}

template <ValueSource V>
decode::Status read_value(V& value, bool& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Bool) return value.invalid_type("a boolean");
  QV_TRY_ASSIGN(out, value.take_bool());
  return {};
}

template <ValueSource V>
decode::Status read_value(V& value, double& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Number) return value.invalid_type("f64");
  Number number;
  QV_TRY(value.take_number(number));
  out = number.to_double();
  return {};
}

template <ValueSource V>
decode::Status read_value(V& value, float& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Number) return value.invalid_type("f32");
  Number number;
  QV_TRY(value.take_number(number));
  out = number.to_float();
  return {};
}

template <ValueSource V>
decode::Status read_value(V& value, std::string& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::String) return value.invalid_type("a string");
  std::string_view text;
  QV_TRY(value.take_string(text));
  out.assign(text.data(), text.size());
  return {};
}

// The Unicode scalar value of a string of exactly one character.
template <ValueSource V>
decode::Status read_value(V& value, char32_t& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::String) return value.invalid_type("a character");
  std::string_view text;
  QV_TRY(value.take_string(text));
  const std::size_t length = utf8::sequence_length(text);
  if (length == 0 || length != text.size()) {
    return value.here(decode::invalid_value(decode::Found::string(text, kQuotedBytes), "a character"));
  }
  out = utf8::decode(text);
  return {};
}

template <ValueSource V>
decode::Decoded<UtcDateTime> read_datetime(V& value) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::String) return value.invalid_type(kDateTimeExpected);
  std::string_view text;
  QV_TRY(value.take_string(text));
  auto instant = parse_rfc3339(text);
  if (!instant.ok()) return value.here(fail(std::move(instant).error()));
  return instant;
}

template <ValueSource V>
decode::Status read_value(V& value, UtcDateTime& out, decode::AsNatural) {
  QV_TRY_ASSIGN(out, read_datetime(value));
  return {};
}

template <ValueSource V>
decode::Status read_value(V& value, LocalDateTime& out, decode::AsNatural) {
  QV_TRY_ASSIGN(const UtcDateTime instant, read_datetime(value));
  out = to_local(instant);
  return {};
}

// Null is no value; anything else is read as T.
template <ValueSource V, class T, class As>
decode::Status read_value(V& value, std::optional<T>& out, As as) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind == Kind::Null) {
    QV_TRY(value.take_null());
    out.reset();
    return {};
  }
  return read_value(value, out.emplace(), as);
}

template <ValueSource V, class T, class As>
decode::Status read_value(V& value, std::vector<T>& out, As as) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Array) return value.invalid_type("a sequence");
  QV_TRY_ASSIGN(auto elements, value.begin_array());
  out.clear();
  decode::Status status = [&]() -> decode::Status {
    for (;;) {
      QV_TRY_ASSIGN(const bool more, elements.next_element());
      if (!more) return {};
      QV_TRY(read_value(elements.value(), out.emplace_back(), as));
    }
  }();
  return elements.end(std::move(status));
}

// A record given as an object (fields by name) or as an array (fields in
// declaration order; a short array fails with "invalid length {n},
// expected {length_expected}"); any other value fails with "invalid type:
// {found}, expected {expected}". An array longer than the record fails as
// its source says: from text with "trailing characters" (or "trailing
// comma"), from buffered content with "invalid length {n}, expected {fields}
// elements in sequence".
template <ValueSource V, class Table>
decode::Status read_record(V& value, const Table& table, typename Table::record_type& out, std::string_view expected,
                           std::string_view length_expected) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind == Kind::Object) {
    QV_TRY_ASSIGN(auto members, value.begin_object());
    return members.end(decode::visit_map(table, members, out));
  }
  if (kind == Kind::Array) {
    QV_TRY_ASSIGN(auto elements, value.begin_array());
    return elements.end(decode::visit_seq(table, elements, out, decode::ShortSequence::Fail, length_expected));
  }
  return value.invalid_type(expected);
}

// A record that only has the object form.
template <ValueSource V, class Table>
decode::Status read_record_map(V& value, const Table& table, typename Table::record_type& out,
                               std::string_view expected) {
  QV_TRY_ASSIGN(const Kind kind, value.peek());
  if (kind != Kind::Object) return value.invalid_type(expected);
  QV_TRY_ASSIGN(auto members, value.begin_object());
  return members.end(decode::visit_map(table, members, out));
}

}  // namespace quorvane::json
