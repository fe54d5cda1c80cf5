/*
 * Stores key/value entries in insertion order and builds, on request, the rabbitmq-c amqp_table_t
 * view of them. Each entry's kind comes from which alternative its variant holds.
 */
#include "agents/common/src/rabbitmq/field_table.hpp"

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"

namespace quorvane::rabbitmq {

// Keys are not merged: each call appends, so a repeated key is sent twice.
FieldTable& FieldTable::long_string(std::string key, std::string value) {
  entries_.push_back({std::move(key), std::move(value)});
  return *this;
}

FieldTable& FieldTable::long_long(std::string key, std::int64_t value) {
  entries_.push_back({std::move(key), value});
  return *this;
}

FieldTable::Wire FieldTable::wire() const {
  Wire wire;
  wire.entries_.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    // Value-initialised, so every field not set below starts at zero.
    amqp_table_entry_t out{};
    out.key = bytes_of(entry.key);
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
      out.value.kind = AMQP_FIELD_KIND_UTF8;
      out.value.value.bytes = bytes_of(*text);
    } else {
      out.value.kind = AMQP_FIELD_KIND_I64;
      out.value.value.i64 = std::get<std::int64_t>(entry.value);
    }
    wire.entries_.push_back(out);
  }
  // The count is narrowed to the library's int field.
  wire.table_.num_entries = static_cast<int>(wire.entries_.size());
  // An empty table gets a null pointer with a count of zero, not the data() of an empty vector.
  wire.table_.entries = wire.entries_.empty() ? nullptr : wire.entries_.data();
  return wire;
}

}  // namespace quorvane::rabbitmq
