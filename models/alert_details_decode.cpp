/*
 * Decodes AlertDetails, an internally tagged variant, from a JSON tape value in one of two forms:
 * an object whose "type" entry names the alert, or an array whose first element is the tag. The
 * tag is an alert name or an unsigned index, and it picks a row of a compile-time table of
 * function pointers, with one row per variant alternative. That row's map or seq reader emplaces
 * the alternative and fills it from the alternative's field table. Tag failures are reported
 * before any field is read.
 */
#include "models/alert_details_decode.hpp"

#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "models/decode/visit_seq_fields.hpp"
#include "models/json/unit_variant.hpp"

namespace quorvane {

using decode::Decoded;
using decode::Found;
using decode::Status;

namespace {

constexpr std::string_view kTagKey = "type";

// One reader per variant, instantiated from its field table.
template <class Variant>
struct VariantReader {
  static constexpr auto kFields = Variant::fields();

  // Built on first use and kept for the life of the program, once for each alternative, e.g.
  // "struct variant AlertDetails::X with 3 elements" for a table of three fields.
  static const std::string& length_text() {
    static const std::string text =
        fmt::format("struct variant AlertDetails::{} with {} elements", Variant::kName, kFields.size());
    return text;
  }

  // The object's entries; the tag entries among them match no field.
  static Status map(const json::TapeValue& object, AlertDetails& out) {
    json::TapeObject entries = object.object();
    // emplace replaces whatever alternative was held with a default-built one, so fields absent
    // from the input keep that alternative's defaults.
    QV_TRY(decode::visit_map(kFields, entries, out.variant.template emplace<Variant>()));
    return {};
  }

  // The array's elements after the tag, which `elements` has taken.
  static Status seq(json::TapeArray& elements, AlertDetails& out) {
    // The element count handed on leaves out the tag element that deserialize has already taken.
    return decode::visit_seq_fields(kFields, elements, out.variant.template emplace<Variant>(), elements.size() - 1,
                                    length_text());
  }
};

struct Readers {
  Status (*map)(const json::TapeValue&, AlertDetails&);
  Status (*seq)(json::TapeArray&, AlertDetails&);
};

// Indexed by the tag: the position of the alert type.
template <std::size_t... I>
constexpr std::array<Readers, sizeof...(I)> make_readers(std::index_sequence<I...>) {
  return {{{&VariantReader<std::variant_alternative_t<I, AlertDetails::Variant>>::map,
            &VariantReader<std::variant_alternative_t<I, AlertDetails::Variant>>::seq}...}};
}

// tag_from_value bounds a numeric tag by AlertType::kCount, so the variant needs at least that
// many alternatives for kReaders[tag] to stay in range.
constexpr auto kReaders = make_readers(std::make_index_sequence<std::variant_size_v<AlertDetails::Variant>>());

}  // namespace

Decoded<std::size_t> AlertDetails::tag_from_value(const json::TapeValue& tag) {
  constexpr std::string_view kIdentifier = "variant identifier";
  switch (tag.kind()) {
    case json::Kind::String: {
      QV_TRY_ASSIGN(const std::string_view name, tag.take_string());
      return json::variant_from_name(name, AlertType::kNames);
    }
    case json::Kind::Number: {
      QV_TRY_ASSIGN(const json::Number number, tag.take_number());
      // Only an unsigned number is accepted; a negative or fractional tag is a type error rather
      // than a value error.
      if (number.type != json::Number::Type::Unsigned) return tag.invalid_type(kIdentifier);
      if (number.u >= AlertType::kCount) {
        return decode::invalid_value(Found::unsigned_integer(number.u), "variant index 0 <= i < 11");
      }
      return static_cast<std::size_t>(number.u);
    }
    default: return tag.invalid_type(kIdentifier);
  }
}

// The tag is found and named before any field is looked at, so a tag
// failure always comes first.
Decoded<AlertDetails> AlertDetails::deserialize(const json::TapeValue& value) {
  AlertDetails details;
  switch (value.kind()) {
    case json::Kind::Object: {
      json::TapeObject entries = value.object();
      std::optional<std::size_t> tag;
      std::string_view key;
      for (;;) {
        QV_TRY_ASSIGN(const bool more, entries.next_key(key));
        if (!more) break;
        if (key != kTagKey) continue;
        // A second "type" key fails even when it names the same alert.
        if (tag) return decode::duplicate_field(kTagKey);
        QV_TRY_ASSIGN(tag, tag_from_value(entries.value()));
      }
      if (!tag) return decode::missing_field(kTagKey);
      // The map reader reads the object again from its first entry, so the "type" entry is passed
      // over there as an unknown key.
      QV_TRY(kReaders[*tag].map(value, details));
      return details;
    }
    case json::Kind::Array: {
      json::TapeArray elements = value.array();
      // An empty array fails as a missing "type".
      QV_TRY_ASSIGN(const bool has_tag, elements.next_element());
      if (!has_tag) return decode::missing_field(kTagKey);
      QV_TRY_ASSIGN(const std::size_t tag, tag_from_value(elements.value()));
      QV_TRY(kReaders[tag].seq(elements, details));
      return details;
    }
    default: return value.invalid_type("internally tagged enum AlertDetails");
  }
}

}  // namespace quorvane
