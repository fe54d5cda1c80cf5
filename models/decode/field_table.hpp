#pragma once
// Records are declared once, as a table of fields (serialised name,
// presence, member), and decoded by the generic visitors below. The same
// table serves every source format: the readers are instantiated per kind of
// source value, so each format supplies one overload set
//
//   Status read_value(Value& value, T& out, As tag);
//
// found by argument-dependent lookup on `Value`, for every member type T it
// supports (`As` is AsNatural unless the table names another tag, such as
// a tag that tells u64 from usize in messages).

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "models/decode/decode_error.hpp"

namespace quorvane::decode {

enum class Presence : std::uint8_t {
  Required,   // absent: "missing field `x`"
  Optional,   // absent: no value (the member is a std::optional)
  Defaulted,  // absent: the member keeps the record's default
  // Optional in the object form; a positional (array) form must still hold
  // its element, though null there gives no value.
  OptionalInMap,
};

// Read a member by its C++ type.
struct AsNatural {};

template <auto Member, class As>
struct MemberField {
  std::string_view name;
  Presence presence;

  template <class Value, class Record>
  static Status read(Value& value, Record& record) {
    return read_value(value, record.*Member, As{});
  }
};

template <auto Member, class As = AsNatural>
constexpr MemberField<Member, As> member(std::string_view name, Presence presence) {
  return {name, presence};
}

inline constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

template <class Record, class... Fields>
class FieldTable {
 public:
  static constexpr std::size_t kSize = sizeof...(Fields);
  static_assert(kSize <= 64, "a record of more than 64 fields needs a wider field set");
  using record_type = Record;

  constexpr explicit FieldTable(Fields... fields) : names_{fields.name...}, presence_{fields.presence...} {
    for (std::size_t i = 0; i < kSize; ++i) sorted_[i] = i;
    std::sort(sorted_.begin(), sorted_.end(),
              [this](std::size_t a, std::size_t b) { return shorter_or_before(names_[a], names_[b]); });
  }

  static constexpr std::size_t size() { return kSize; }
  constexpr std::string_view name(std::size_t index) const { return names_[index]; }
  constexpr Presence presence(std::size_t index) const { return presence_[index]; }

  // The index of the field named exactly `key`, or kNoField. Keys mostly
  // arrive in declaration order, so the field after `previous` is tried
  // first.
  constexpr std::size_t find(std::string_view key, std::size_t previous = kNoField) const {
    const std::size_t next = previous + 1;
    if (next < kSize && same_name(names_[next], key)) return next;
    std::size_t low = 0, high = kSize;
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      const std::string_view candidate = names_[sorted_[mid]];
      if (same_name(candidate, key)) return sorted_[mid];
      if (shorter_or_before(candidate, key)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return kNoField;
  }

  template <class Value>
  Status read(std::size_t index, Value& value, Record& record) const {
    static constexpr std::array<Status (*)(Value&, Record&), kSize> readers = {
        &Fields::template read<Value, Record>...};
    return readers[index](value, record);
  }

 private:
  // Names are sorted by length first: most steps of a search then compare
  // two lengths only.
  static constexpr bool shorter_or_before(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }

  // Field names are short: comparing words beats a call to memcmp.
  static constexpr bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    if (!std::is_constant_evaluated()) {
      for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
      }
    }
    for (; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  std::array<std::string_view, kSize> names_;
  std::array<Presence, kSize> presence_;
  std::array<std::size_t, kSize> sorted_{};
};

// make_fields<Record>(member<&Record::a>("a", Presence::Required), ...)
template <class Record, class... Fields>
constexpr FieldTable<Record, Fields...> make_fields(Fields... fields) {
  return FieldTable<Record, Fields...>(fields...);
}

using FieldSet = std::bitset<64>;

// The first required field of `table` not in `seen`, in declaration order.
template <class Table>
Status check_required(const Table& table, const FieldSet& seen) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!seen[i] && table.presence(i) == Presence::Required) return missing_field(table.name(i));
  }
  return {};
}

// Object form. `members` is a source of object members in input order:
//
//   Decoded<bool> next_key(std::string_view& key);  // false once the object ends
//   Value& value();                                 // the current member's value
//   Status skip_value();                            // drop the current member's value
//
// A key that names no field is skipped; a repeated field fails before its
// value is read; after the last member the first absent required field
// fails. Fields already marked in `seen` count as present (for records
// whose caller has consumed some members itself).
template <class Table, class Members>
Status visit_map(const Table& table, Members& members, typename Table::record_type& record, FieldSet seen = {}) {
  std::size_t previous = kNoField;
  std::string_view key;
  for (;;) {
    auto more = members.next_key(key);
    if (!more.ok()) return fail(std::move(more).error());
    if (!*more) break;
    const std::size_t index = table.find(key, previous);
    if (index == kNoField) {
      QV_TRY(members.skip_value());
      continue;
    }
    if (seen[index]) return duplicate_field(table.name(index));
    seen.set(index);
    QV_TRY(table.read(index, members.value(), record));
    previous = index;
  }
  return check_required(table, seen);
}

// What the array form does when it ends before every field has its element.
enum class ShortSequence : std::uint8_t {
  Fail,     // "invalid length {i}, expected {expecting}"
  Default,  // the remaining fields keep their defaults
};

// Array form: element i fills field i. `elements` is a source of array
// elements:
//
//   Decoded<bool> next_element();  // false once the array ends
//   Value& value();                // the current element
//
// At most size() elements are read; what follows them is the caller's to
// judge (the formats differ there).
template <class Table, class Elements>
Status visit_seq(const Table& table, Elements& elements, typename Table::record_type& record, ShortSequence on_short,
                 std::string_view expecting) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto more = elements.next_element();
    if (!more.ok()) return fail(std::move(more).error());
    if (!*more) {
      if (on_short == ShortSequence::Fail) return invalid_length(i, expecting);
      return {};
    }
    QV_TRY(table.read(i, elements.value(), record));
  }
  return {};
}

}  // namespace quorvane::decode
