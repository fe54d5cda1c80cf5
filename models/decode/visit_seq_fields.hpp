#pragma once
// The array form of a record whose later fields may be left off: element i
// fills field i, and the record says which fields the array must reach.

#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "models/decode/field_table.hpp"

namespace quorvane::decode {

// Whether an array form must hold the field's element.
constexpr bool needed_in_sequence(Presence presence) {
  return presence == Presence::Required || presence == Presence::OptionalInMap;
}

// `elements` is a source of `count` elements (see visit_seq). Each element
// is read by its field's rule. When the elements run out, the first field
// from there on that the array must hold fails with "invalid length
// {its position}, expected {expecting}"; the fields before it keep their
// defaults or have no value. Elements beyond the last field fail, once
// every field has been read, with "invalid length {count}, expected {n}
// elements in sequence".
template <class Table, class Elements>
Status visit_seq_fields(const Table& table, Elements& elements, typename Table::record_type& record, std::size_t count,
                        std::string_view expecting) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto more = elements.next_element();
    if (!more.ok()) return fail(std::move(more).error());
    if (!*more) {
      for (std::size_t j = i; j < table.size(); ++j) {
        if (needed_in_sequence(table.presence(j))) return invalid_length(j, expecting);
      }
      return {};
    }
    QV_TRY(table.read(i, elements.value(), record));
  }
  if (count > table.size()) {
    return invalid_length(count, fmt::format("{} element{} in sequence", table.size(), table.size() == 1 ? "" : "s"));
  }
  return {};
}

}  // namespace quorvane::decode
