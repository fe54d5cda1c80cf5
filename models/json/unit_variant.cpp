/*
 * Resolves a unit variant's serialised name to its position in `names`, either from buffered tape
 * content or straight from the reader's text. Both forms accept a string holding the name, or an
 * object whose single member is named by it and holds null. The buffered form can also accept an
 * empty object there. The text form walks the object itself with the reader's calls and requires
 * the closing brace right after the one member.
 */
#include "models/json/unit_variant.hpp"

#include "models/json/syntax_messages.hpp"

namespace quorvane::json {

using decode::Decoded;
using decode::Found;

Decoded<std::size_t> variant_from_name(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first match wins, so if `names` holds a name twice its earlier position is returned.
    if (names[i] == name) return i;
  }
  return decode::unknown_variant(name, names, kQuotedBytes);
}

Decoded<std::size_t> variant_from_content(const TapeValue& content, std::span<const std::string_view> names,
                                          UnitContent unit) {
  switch (content.kind()) {
    case Kind::String: {
      QV_TRY_ASSIGN(const std::string_view name, content.take_string());
      return variant_from_name(name, names);
    }
    case Kind::Object: {
      TapeObject members = content.object();
      // The member count is checked before any key is read, so an empty object also fails here.
      if (members.size() != 1) return decode::invalid_value(Found::map(), "map with a single key");
      std::string_view name;
      QV_TRY(members.next_key(name));
      QV_TRY_ASSIGN(const std::size_t index, variant_from_name(name, names));
      const TapeValue& value = members.value();
      // An empty object stands for no content only under NullOrEmptyObject; with NullOnly it fails
      // as "expected unit".
      const bool empty_object =
          unit == UnitContent::NullOrEmptyObject && value.kind() == Kind::Object && value.size() == 0;
      if (value.kind() != Kind::Null && !empty_object) return value.invalid_type("unit");
      return index;
    }
    default: return content.invalid_type("string or map");
  }
}

Decoded<std::size_t> read_unit_variant(Reader& reader, std::span<const std::string_view> names) {
  QV_TRY_ASSIGN(const Kind kind, reader.peek());
  if (kind == Kind::String) {
    QV_TRY_ASSIGN(const std::string_view name, reader.take_string());
    auto index = variant_from_name(name, names);
    if (!index.ok()) return reader.here(fail(std::move(index).error()));
    return index;
  }
  // Anything that is neither a string nor an object, including null, fails with kExpectedValue.
  if (kind != Kind::Object) return reader.peek_error(kExpectedValue);
  QV_TRY(reader.enter());
  reader.eat();
  QV_TRY_ASSIGN(const Kind name_kind, reader.peek());
  if (name_kind != Kind::String) return reader.invalid_type("variant identifier");
  QV_TRY_ASSIGN(const std::string_view name, reader.take_string());
  auto index = variant_from_name(name, names);
  if (!index.ok()) return reader.here(fail(std::move(index).error()));
  QV_TRY(reader.parse_object_colon());
  QV_TRY_ASSIGN(const Kind value_kind, reader.peek());
  // Only null is accepted as the member's value here, unlike the buffered form.
  if (value_kind != Kind::Null) return reader.invalid_type("unit");
  QV_TRY(reader.take_null());
  // After the one member only '}' is accepted: a comma or any other byte fails with
  // kExpectedValue, and end of input fails with kEofObject.
  reader.leave();
  const auto next = reader.peek_byte();
  if (!next) return reader.error(kEofObject);
  if (*next != '}') return reader.error(kExpectedValue);
  reader.eat();
  return index;
}

}  // namespace quorvane::json
