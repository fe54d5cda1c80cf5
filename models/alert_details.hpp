/*
 * Declares one record per alert kind for the details part of an evaluated alert, each with a
 * `kName` and a constexpr `fields()` table built by `decode::make_fields` from
 * `member<&T::field>("name", presence)` entries. `AlertDetails` holds exactly one of the eleven
 * records in a variant whose index is the alert type's value, and its readers, `deserialize` and
 * `tag_from_value`, pick the alternative from the tag and fill it through that record's table.
 * Because the array form reads the fields in table order, each table's order is part of the wire
 * format, not just a listing. Defaulted `operator==` on every record lets whole details be
 * compared memberwise.
 */
#pragma once
// The part of an evaluated alert that depends on its kind: one record per
// alert type, each declared once as a table of fields that both the object
// form and the array form of the details are read by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/alert_type.hpp"
#include "models/datetime.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/forward.hpp"

namespace quorvane {

namespace decode {
// An unsigned word-sized count: read as u64, named "usize" in messages.
struct AsUsize {};
}  // namespace decode

namespace model_fields {
using decode::AsUsize;
using decode::member;
using decode::Presence;
// Across the tables below, kRequired and kDefaulted go on plain members such as doubles, integers,
// strings and vectors, while kOptional always goes on a `std::optional` member.
inline constexpr Presence kRequired = Presence::Required;
inline constexpr Presence kOptional = Presence::Optional;
// kDefaulted is used only on plain members that carry an initializer or are vectors, never on a
// `std::optional`, so the member's initial value is what an absent entry leaves in place.
inline constexpr Presence kDefaulted = Presence::Defaulted;
// Optional, but the array form must still hold its element.
inline constexpr Presence kInArray = Presence::OptionalInMap;
}  // namespace model_fields

// The array form of these details is the tag followed by the fields in the order of `fields()`,
// here previous_hod, percent_above_hod, break_count and then the optional entries.
struct HodBreak {
  static constexpr std::string_view kName = "HodBreak";
  double previous_hod = 0;
  double percent_above_hod = 0;
  // Read as a 32-bit unsigned count; unlike the `AsUsize` members below, its messages name its own
  // type.
  std::uint32_t break_count = 0;
  std::optional<UtcDateTime> bar_timestamp;
  std::optional<UtcDateTime> first_break_ts;
  std::optional<double> acceleration_ratio;
  std::optional<std::string> om_tier;
  std::optional<double> vwap_distance_pct;

  // Reordering these entries changes which array element fills which member: `["HodBreak", 1.5,
  // 2.0, 3]` gives previous_hod 1.5, percent_above_hod 2.0 and break_count 3.
  static constexpr auto fields() {
    using namespace model_fields;
    return decode::make_fields<HodBreak>(member<&HodBreak::previous_hod>("previous_hod", kRequired),
                                         member<&HodBreak::percent_above_hod>("percent_above_hod", kRequired),
                                         member<&HodBreak::break_count>("break_count", kRequired),
                                         member<&HodBreak::bar_timestamp>("bar_timestamp", kOptional),
                                         member<&HodBreak::first_break_ts>("first_break_ts", kOptional),
                                         member<&HodBreak::acceleration_ratio>("acceleration_ratio", kOptional),
                                         member<&HodBreak::om_tier>("om_tier", kOptional),
                                         member<&HodBreak::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  // Compares every member, so two breaks differing only in an unset versus a set optional are
  // unequal.
  friend bool operator==(const HodBreak&, const HodBreak&) = default;
};

struct LodBreak {
  static constexpr std::string_view kName = "LodBreak";
  double previous_lod = 0;
  double percent_below_lod = 0;
  std::uint32_t break_count = 0;
  std::optional<UtcDateTime> bar_timestamp;
  std::optional<UtcDateTime> first_break_ts;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    // The same leading three-field shape as HodBreak, with the low and "below" names in place of
    // the high and "above" ones.
    return decode::make_fields<LodBreak>(member<&LodBreak::previous_lod>("previous_lod", kRequired),
                                         member<&LodBreak::percent_below_lod>("percent_below_lod", kRequired),
                                         member<&LodBreak::break_count>("break_count", kRequired),
                                         member<&LodBreak::bar_timestamp>("bar_timestamp", kOptional),
                                         member<&LodBreak::first_break_ts>("first_break_ts", kOptional),
                                         member<&LodBreak::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const LodBreak&, const LodBreak&) = default;
};

struct VolumeAcceleration {
  static constexpr std::string_view kName = "VolumeAcceleration";
  double acceleration_ratio = 0;
  std::int64_t early_volume_avg = 0;
  std::int64_t recent_volume_avg = 0;
  std::int64_t recent_volume_total = 0;
  std::uint32_t window_seconds = 0;
  std::optional<double> price_change_pct;
  std::optional<UtcDateTime> bar_timestamp;
  std::optional<double> vwap_distance_pct;

  // Five required fields come first, so an array form needs at least the tag and these five
  // elements before any optional one.
  static constexpr auto fields() {
    using namespace model_fields;
    using V = VolumeAcceleration;
    return decode::make_fields<V>(member<&V::acceleration_ratio>("acceleration_ratio", kRequired),
                                  member<&V::early_volume_avg>("early_volume_avg", kRequired),
                                  member<&V::recent_volume_avg>("recent_volume_avg", kRequired),
                                  member<&V::recent_volume_total>("recent_volume_total", kRequired),
                                  member<&V::window_seconds>("window_seconds", kRequired),
                                  member<&V::price_change_pct>("price_change_pct", kInArray),
                                  member<&V::bar_timestamp>("bar_timestamp", kOptional),
                                  member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const VolumeAcceleration&, const VolumeAcceleration&) = default;
};

struct TopReversal {
  static constexpr std::string_view kName = "TopReversal";
  std::string tier;
  double gain_from_recent_low_pct = 0;
  double hod = 0;
  // Held as 64 bits and read with `AsUsize` below, so a decoding error about it names the type
  // "usize" rather than u64.
  std::uint64_t hod_breaks = 0;
  std::vector<std::string> signals;
  std::optional<double> rsi;
  std::string message;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = TopReversal;
    // The second template argument of `member` (here `AsUsize`) picks how the value is read and
    // named, separately from the member's C++ type.
    return decode::make_fields<V>(
        member<&V::tier>("tier", kRequired),
        member<&V::gain_from_recent_low_pct>("gain_from_recent_low_pct", kRequired), member<&V::hod>("hod", kRequired),
        member<&V::hod_breaks, AsUsize>("hod_breaks", kRequired), member<&V::signals>("signals", kRequired),
        member<&V::rsi>("rsi", kInArray), member<&V::message>("message", kRequired),
        member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const TopReversal&, const TopReversal&) = default;
};

struct BottomReversal {
  static constexpr std::string_view kName = "BottomReversal";
  std::string tier;
  double decline_from_recent_high_pct = 0;
  double lod = 0;
  std::uint64_t lod_breaks = 0;
  std::vector<std::string> signals;
  std::optional<double> rsi;
  std::string message;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = BottomReversal;
    // Mirrors TopReversal field for field, with decline, lod and lod_breaks in place of gain, hod
    // and hod_breaks, so both array forms have the same length and slot kinds.
    return decode::make_fields<V>(
        member<&V::tier>("tier", kRequired),
        member<&V::decline_from_recent_high_pct>("decline_from_recent_high_pct", kRequired),
        member<&V::lod>("lod", kRequired), member<&V::lod_breaks, AsUsize>("lod_breaks", kRequired),
        member<&V::signals>("signals", kRequired), member<&V::rsi>("rsi", kInArray),
        member<&V::message>("message", kRequired), member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const BottomReversal&, const BottomReversal&) = default;
};

namespace model_fields {
// The fields a squeeze and a micro squeeze share, in their common order,
// followed by the record's own.
template <class V, class... Tail>
constexpr auto squeeze_fields(Tail... tail) {
  // The eleven shared entries always come first and `tail...` is appended after bar_timestamp, so
  // a record's own fields start at the twelfth field position of the array form. V must declare
  // every member named here with a type its table entry accepts, or the member pointers fail to
  // compile.
  return decode::make_fields<V>(
      member<&V::apex_bars>("apex_bars", kRequired), member<&V::apex_price>("apex_price", kRequired),
      member<&V::high_slope>("high_slope", kRequired), member<&V::low_slope>("low_slope", kRequired),
      member<&V::spread_pct>("spread_pct", kRequired), member<&V::vwap>("vwap", kRequired),
      member<&V::apex_vs_vwap_pct>("apex_vs_vwap_pct", kRequired),
      member<&V::candles_analyzed, AsUsize>("candles_analyzed", kRequired), member<&V::shape>("shape", kRequired),
      member<&V::message>("message", kRequired), member<&V::bar_timestamp>("bar_timestamp", kOptional), tail...);
}
}  // namespace model_fields

// Its only field beyond the shared ones is vwap_distance_pct, placed twelfth in the array form.
struct Squeeze {
  static constexpr std::string_view kName = "Squeeze";
  std::uint32_t apex_bars = 0;
  double apex_price = 0;
  double high_slope = 0;
  double low_slope = 0;
  double spread_pct = 0;
  double vwap = 0;
  double apex_vs_vwap_pct = 0;
  std::uint64_t candles_analyzed = 0;
  std::string shape;
  std::string message;
  std::optional<UtcDateTime> bar_timestamp;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    // Only the record's own entries are passed; the shared ones come from `squeeze_fields`.
    return squeeze_fields<Squeeze>(member<&Squeeze::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const Squeeze&, const Squeeze&) = default;
};

struct MicroSqueeze {
  static constexpr std::string_view kName = "MicroSqueeze";
  std::uint32_t apex_bars = 0;
  double apex_price = 0;
  double high_slope = 0;
  double low_slope = 0;
  double spread_pct = 0;
  double vwap = 0;
  double apex_vs_vwap_pct = 0;
  std::uint64_t candles_analyzed = 0;
  std::string shape;
  std::string message;
  std::optional<UtcDateTime> bar_timestamp;
  // These four extras follow bar_timestamp in both the struct and the table, so in the array form
  // they take positions twelve to fifteen and vwap_distance_pct takes sixteen.
  double high_r_squared = 0;
  double low_r_squared = 0;
  double avg_volume = 0;
  std::uint32_t squeeze_count = 0;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = MicroSqueeze;
    // All four extras are kDefaulted, so a micro squeeze object carrying only the shared fields
    // still decodes, with these members left at zero.
    return squeeze_fields<V>(member<&V::high_r_squared>("high_r_squared", kDefaulted),
                             member<&V::low_r_squared>("low_r_squared", kDefaulted),
                             member<&V::avg_volume>("avg_volume", kDefaulted),
                             member<&V::squeeze_count>("squeeze_count", kDefaulted),
                             member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const MicroSqueeze&, const MicroSqueeze&) = default;
};

struct OpenMomentum {
  static constexpr std::string_view kName = "OpenMomentum";
  std::string tier;
  double previous_hod = 0;
  double percent_above_hod = 0;
  std::uint32_t break_count = 0;
  std::optional<UtcDateTime> bar_timestamp;
  std::optional<std::int64_t> float_shares;
  std::optional<double> vwap_distance_pct;

  // float_shares is an optional 64-bit integer, so a share count beyond 32 bits fits.
  static constexpr auto fields() {
    using namespace model_fields;
    using V = OpenMomentum;
    return decode::make_fields<V>(
        member<&V::tier>("tier", kRequired), member<&V::previous_hod>("previous_hod", kRequired),
        member<&V::percent_above_hod>("percent_above_hod", kRequired),
        member<&V::break_count>("break_count", kRequired), member<&V::bar_timestamp>("bar_timestamp", kOptional),
        member<&V::float_shares>("float_shares", kOptional),
        member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const OpenMomentum&, const OpenMomentum&) = default;
};

struct FadeEntry {
  static constexpr std::string_view kName = "FadeEntry";
  double gain_from_recent_low_pct = 0;
  double hod = 0;
  std::uint32_t hod_breaks = 0;
  // wait_minutes is 64 bits while hod_breaks beside it is 32 bits read without `AsUsize`, so the
  // two report different type names on error.
  std::uint64_t wait_minutes = 0;
  std::optional<std::int64_t> float_shares;
  std::optional<double> rsi;
  double red_candle_body_pct = 0;
  std::string message;
  std::optional<double> vwap_distance_pct;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = FadeEntry;
    return decode::make_fields<V>(
        member<&V::gain_from_recent_low_pct>("gain_from_recent_low_pct", kRequired), member<&V::hod>("hod", kRequired),
        member<&V::hod_breaks>("hod_breaks", kRequired), member<&V::wait_minutes>("wait_minutes", kRequired),
        member<&V::float_shares>("float_shares", kOptional), member<&V::rsi>("rsi", kInArray),
        member<&V::red_candle_body_pct>("red_candle_body_pct", kRequired), member<&V::message>("message", kRequired),
        member<&V::vwap_distance_pct>("vwap_distance_pct", kOptional));
  }
  friend bool operator==(const FadeEntry&, const FadeEntry&) = default;
};

struct HodReversal {
  static constexpr std::string_view kName = "HodReversal";
  double gain_pct = 0;
  double hod = 0;
  std::uint32_t break_count = 0;
  std::string session;
  std::optional<std::int64_t> float_shares;
  std::optional<double> rsi;
  std::vector<std::string> signals;
  std::string message;
  // Here vwap_distance_pct is a plain double marked kDefaulted rather than an optional, so an
  // absent entry reads as 0 and cannot be told apart from a real 0.
  double vwap_distance_pct = 0;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = HodReversal;
    return decode::make_fields<V>(
        member<&V::gain_pct>("gain_pct", kRequired), member<&V::hod>("hod", kRequired),
        member<&V::break_count>("break_count", kRequired), member<&V::session>("session", kRequired),
        member<&V::float_shares>("float_shares", kOptional), member<&V::rsi>("rsi", kOptional),
        member<&V::signals>("signals", kDefaulted), member<&V::message>("message", kRequired),
        member<&V::vwap_distance_pct>("vwap_distance_pct", kDefaulted));
  }
  friend bool operator==(const HodReversal&, const HodReversal&) = default;
};

struct LodBounce {
  static constexpr std::string_view kName = "LodBounce";
  double decline_pct = 0;
  double lod = 0;
  std::uint32_t break_count = 0;
  std::string session;
  std::optional<std::int64_t> float_shares;
  std::optional<double> rsi;
  std::vector<std::string> signals;
  std::string message;
  // session_high_gain_pct exists only on this record; like vwap_distance_pct after it, it is a
  // defaulted plain double.
  double session_high_gain_pct = 0;
  double vwap_distance_pct = 0;

  static constexpr auto fields() {
    using namespace model_fields;
    using V = LodBounce;
    return decode::make_fields<V>(
        member<&V::decline_pct>("decline_pct", kRequired), member<&V::lod>("lod", kRequired),
        member<&V::break_count>("break_count", kRequired), member<&V::session>("session", kRequired),
        member<&V::float_shares>("float_shares", kOptional), member<&V::rsi>("rsi", kOptional),
        member<&V::signals>("signals", kDefaulted), member<&V::message>("message", kRequired),
        member<&V::session_high_gain_pct>("session_high_gain_pct", kDefaulted),
        member<&V::vwap_distance_pct>("vwap_distance_pct", kDefaulted));
  }
  friend bool operator==(const LodBounce&, const LodBounce&) = default;
};

// Exactly one of the variants, tagged in JSON by "type" with the alert type
// it belongs to. The alternatives stand in the order of AlertType, so the
// tag's position is the alternative's index.
struct AlertDetails {
  using Variant = std::variant<HodBreak, LodBreak, VolumeAcceleration, TopReversal, BottomReversal, Squeeze,
                               MicroSqueeze, OpenMomentum, FadeEntry, HodReversal, LodBounce>;
  // Only the count is checked; keeping each alternative at the index of its AlertType value is up
  // to whoever edits either list, and `type()` and tag positions rely on it.
  static_assert(std::variant_size_v<Variant> == AlertType::kCount);

  // Holds exactly one record; which alternative it is, not the alert's own type, is what `type()`
  // reports.
  Variant variant;

  // The kind the details describe (which need not be the alert's own type).
  AlertType type() const { return static_cast<AlertType::Value>(variant.index()); }

  // The two readers are defined with the rest of the details' decoding, in
  // alert_details_decode.cpp.
  //
  // From buffered JSON: an object with a "type" entry anywhere among the
  // fields, or an array whose first element is the tag and whose further
  // elements are the fields in declaration order.
  static decode::Decoded<AlertDetails> deserialize(const json::TapeValue& value);
  // The variant a tag names: an alert type's name, or its position 0 to 10.
  static decode::Decoded<std::size_t> tag_from_value(const json::TapeValue& tag);

  // Equal only when both hold the same alternative and that record compares equal memberwise.
  friend bool operator==(const AlertDetails&, const AlertDetails&) = default;
};

}  // namespace quorvane
