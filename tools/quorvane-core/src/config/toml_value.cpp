/*
 * Implements the TOML readers. span_of and found turn toml++ regions and nodes into the shared
 * decoding vocabulary. Members and Elements step one Value through a table's entries or an array's
 * items. The read functions check a node's kind and range. Each failure is placed through
 * Value::fail or FailurePlace::mark, and the FailurePlace shared by a Value and its iterators
 * keeps only the first span marked.
 */
#include "tools/quorvane-core/src/config/toml_value.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::config {

SourceSpan span_of(const toml::source_region& region) {
  return {region.begin.line, region.begin.column, region.end.line, region.end.column};
}

decode::Found found(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return decode::Found::string(node.as_string()->get());
    case toml::node_type::integer: return decode::Found::signed_integer(node.as_integer()->get());
    case toml::node_type::floating_point: return decode::Found::floating(node.as_floating_point()->get());
    case toml::node_type::boolean: return decode::Found::boolean(node.as_boolean()->get());
    case toml::node_type::array: return decode::Found::sequence();
    default: return decode::Found::map();  // tables and date-times
  }
}

std::string_view kind_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    default: return "datetime";
  }
}

bool is_datetime(const toml::node& node) { return node.is_date() || node.is_time() || node.is_date_time(); }

// Entries are kept as pointers into the table, so the table must outlive the Members. Sorting by
// each key's source begin gives file order: keys written b then a come out b, a, although toml++
// stores a first.
Members::Members(const toml::table& table, FailurePlace& place) : current_(table, place) {
  entries_.reserve(table.size());
  for (const auto& [key, node] : table) entries_.push_back({&key, &node});
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.key->source().begin < b.key->source().begin; });
}

// Each call rebinds current_ to the next entry's node, with the same FailurePlace, and hands back
// that entry's key. It returns false once every entry has been visited.
decode::Decoded<bool> Members::next_key(std::string_view& key) {
  if (next_ == entries_.size()) return false;
  const Entry& entry = entries_[next_++];
  key = entry.key->str();
  current_ = Value(*entry.node, current_.place());
  return true;
}

// current_ starts on the array itself and is rebound to each element in index order. It returns
// false after the last one.
decode::Decoded<bool> Elements::next_element() {
  if (next_ == array_->size()) return false;
  current_ = Value((*array_)[next_++], current_.place());
  return true;
}

decode::Status read_value(Value& value, std::string& out, decode::AsNatural) {
  const toml::value<std::string>* text = value.node().as_string();
  if (text == nullptr) return value.fail(decode::invalid_type(found(value.node()), "a string"));
  out = text->get();
  return {};
}

// Goes through the plain string reader, so a non-string fails with the same message, and out is
// set only on success.
decode::Status read_value(Value& value, std::optional<std::string>& out, decode::AsNatural) {
  std::string text;
  QV_TRY(read_value(value, text, decode::AsNatural{}));
  out = std::move(text);
  return {};
}

decode::Status read_value(Value& value, bool& out, decode::AsNatural) {
  const toml::value<bool>* flag = value.node().as_boolean();
  if (flag == nullptr) return value.fail(decode::invalid_type(found(value.node()), "a boolean"));
  out = flag->get();
  return {};
}

// For a u8, max is 255: 200 comes back as 200, while 300 or -1 fail as an invalid value showing
// the signed integer found. The negative test comes first, so a negative number is never cast to a
// huge unsigned one.
decode::Decoded<std::uint64_t> read_unsigned(Value& value, std::uint64_t max, std::string_view type_name) {
  const toml::value<std::int64_t>* integer = value.node().as_integer();
  if (integer == nullptr) return value.fail(decode::invalid_type(found(value.node()), type_name));
  const std::int64_t number = integer->get();
  if (number < 0 || static_cast<std::uint64_t>(number) > max) {
    return value.fail(decode::invalid_value(decode::Found::signed_integer(number), type_name));
  }
  return static_cast<std::uint64_t>(number);
}

decode::Decoded<std::size_t> read_unit_variant(Value& value, std::span<const std::string_view> names) {
  auto index_of = [&](std::string_view name) -> std::optional<std::size_t> {
    const auto found_name = std::find(names.begin(), names.end(), name);
    if (found_name == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found_name - names.begin());
  };

  const toml::node& node = value.node();
  if (const toml::value<std::string>* text = node.as_string()) {
    if (auto index = index_of(text->get())) return *index;
    return value.fail(decode::unknown_variant(text->get(), names));
  }
  const toml::table* table = node.as_table();
  // Anything other than a string or table is refused before its entries are counted.
  if (table == nullptr) return value.fail(decode::error("wanted string or table"));
  if (table->empty()) return value.fail(decode::error("wanted exactly 1 element, found 0 elements"));
  if (table->size() > 1) return value.fail(decode::error("wanted exactly 1 element, more than 1 element"));

  const auto entry = table->begin();
  const toml::key& key = entry->first;
  const toml::node& content = entry->second;
  const auto index = index_of(key.str());
  // The unknown name is placed at the key itself, not at the table, by marking the key's region
  // before returning the error.
  if (!index) {
    value.place().mark(key.source());
    return decode::unknown_variant(key.str(), names);
  }
  const Value unit(content, value.place());
  // The entry's value must be an empty table or array. Off = {} and Off = [] give Off's index,
  // while Off = 1 fails with "expected table, found integer", placed at the 1.
  if (const toml::table* entries = content.as_table()) {
    if (!entries->empty()) return unit.fail(decode::error("expected empty table"));
  } else if (const toml::array* items = content.as_array()) {
    if (!items->empty()) return unit.fail(decode::error("expected empty array"));
  } else {
    return unit.fail(decode::error(fmt::format("expected table, found {}", kind_name(content))));
  }
  return *index;
}

}  // namespace quorvane::config
