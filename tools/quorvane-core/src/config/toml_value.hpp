#pragma once
// The TOML side of the shared decoding vocabulary: a node of a parsed
// toml++ document as the source value of the field tables
// (models/decode/field_table.hpp), and the readers of TOML values, found by
// argument-dependent lookup on `Value`.
//
// toml++ keeps a table's entries sorted by key; the readers walk them in
// the order of their first appearance in the file instead, so the first
// failure reported is the first one in the file.

#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/decode/found.hpp"
#include "tools/quorvane-core/src/config/toml_frame.hpp"

namespace quorvane::config {

SourceSpan span_of(const toml::source_region& region);

// Where decoding failed. A failure is placed where it arises; the records
// that hold the failing value only place it when nothing inside did.
class FailurePlace {
 public:
  void mark(const SourceSpan& span) {
    if (!span_) span_ = span;
  }
  void mark(const toml::source_region& region) { mark(span_of(region)); }
  const std::optional<SourceSpan>& span() const { return span_; }

 private:
  std::optional<SourceSpan> span_;
};

class Value {
 public:
  Value(const toml::node& node, FailurePlace& place) : node_(&node), place_(&place) {}

  const toml::node& node() const { return *node_; }
  FailurePlace& place() const { return *place_; }

  // `failure`, placed at this value.
  Failure<decode::DecodeError> fail(Failure<decode::DecodeError> failure) const {
    place_->mark(node_->source());
    return failure;
  }

 private:
  const toml::node* node_;
  FailurePlace* place_;
};

// The value as decoding messages describe it: tables and date-times are
// maps, arrays sequences.
decode::Found found(const toml::node& node);
// The kind of value in "expected table, found {kind}".
std::string_view kind_name(const toml::node& node);
bool is_datetime(const toml::node& node);

// A table's entries in the order of their keys' first appearance.
class Members {
 public:
  Members(const toml::table& table, FailurePlace& place);

  decode::Decoded<bool> next_key(std::string_view& key);
  Value& value() { return current_; }
  decode::Status skip_value() { return {}; }

 private:
  struct Entry {
    const toml::key* key;
    const toml::node* node;
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
  Value current_;
};

class Elements {
 public:
  Elements(const toml::array& array, FailurePlace& place) : array_(&array), current_(array, place) {}

  decode::Decoded<bool> next_element();
  Value& value() { return current_; }

 private:
  const toml::array* array_;
  std::size_t next_ = 0;
  Value current_;
};

decode::Status read_value(Value& value, std::string& out, decode::AsNatural);
// An empty string is a present value.
decode::Status read_value(Value& value, std::optional<std::string>& out, decode::AsNatural);
decode::Status read_value(Value& value, bool& out, decode::AsNatural);

// A non-negative integer up to `max`; `type_name` names the type in
// "invalid type" and "invalid value" messages.
decode::Decoded<std::uint64_t> read_unsigned(Value& value, std::uint64_t max, std::string_view type_name);

// An unsigned member read with a tag that names its type, such as
// `struct AsU16 { static constexpr std::string_view kName = "u16"; }`.
template <class T, class As>
requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool> && requires { As::kName; }) decode::Status
    read_value(Value& value, T& out, As) {
  QV_TRY_ASSIGN(const std::uint64_t number, read_unsigned(value, std::numeric_limits<T>::max(), As::kName));
  out = static_cast<T>(number);
  return {};
}

// A record by its field table. A table decodes by key, an array by
// position (missing trailing elements keep their defaults, extra ones are
// ignored), a date-time as a map with no field of the record; any other
// value fails with "invalid type: {found}, expected {expecting}".
template <class Table>
decode::Status read_record(Value& value, typename Table::record_type& record, const Table& table,
                           std::string_view expecting) {
  const toml::node& node = value.node();
  decode::Status status;
  if (const toml::table* entries = node.as_table()) {
    Members members(*entries, value.place());
    status = decode::visit_map(table, members, record);
  } else if (const toml::array* items = node.as_array()) {
    Elements elements(*items, value.place());
    status = decode::visit_seq(table, elements, record, decode::ShortSequence::Default, expecting);
  } else if (is_datetime(node)) {
    status = decode::check_required(table, {});
  } else {
    status = decode::invalid_type(found(node), expecting);
  }
  if (!status.ok()) value.place().mark(node.source());
  return status;
}

// A field-less enumeration: one of `names` as a string, or a table of
// exactly one entry whose key is one of `names` and whose value is an empty
// table or array. Returns the index of the name.
decode::Decoded<std::size_t> read_unit_variant(Value& value, std::span<const std::string_view> names);

}  // namespace quorvane::config
