#pragma once
// Enumerations of unit variants, named by their serialised names: a JSON
// string holding the name, or an object whose one member is named so and
// holds no content.

#include <cstddef>
#include <span>
#include <string_view>

#include "models/decode/decode_error.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"

namespace quorvane::json {

// The position of `name` in `names` (exact comparison), or "unknown
// variant `{name}`, expected one of ..." listing them.
decode::Decoded<std::size_t> variant_from_name(std::string_view name, std::span<const std::string_view> names);

// What the one member of the object form may hold besides null.
enum class UnitContent : bool { NullOnly, NullOrEmptyObject };

// From buffered content:
//   - a string: its name;
//   - an object of exactly one member (else "invalid value: map, expected
//     map with a single key"): the member's name, then its value must be
//     null (or an object without members) else "invalid type: {}, expected
//     unit";
//   - anything else: "invalid type: {}, expected string or map".
decode::Decoded<std::size_t> variant_from_content(const TapeValue& content, std::span<const std::string_view> names,
                                                  UnitContent unit = UnitContent::NullOrEmptyObject);

// Straight from text:
//   - a string: its name;
//   - an object whose first member is named by a string ("invalid type: {},
//     expected variant identifier" for any other value there, "expected
//     value" for none) and holds null ("invalid type: {}, expected unit"),
//     followed by the closing brace ("expected value" for anything else);
//   - anything else: "expected value".
decode::Decoded<std::size_t> read_unit_variant(Reader& reader, std::span<const std::string_view> names);

}  // namespace quorvane::json
