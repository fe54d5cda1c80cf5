// The alert row: its 44 fields, their readers and presence rules, read
// straight from the text ("type" first) and from buffered content ("data"
// first), which must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/feed_fixtures.hpp"
#include "tests/support/local_zone.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace quorvane::feed {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;  // key, JSON value

// The seventeen members a row cannot be decoded without, each with a valid value. The list is
// built once and copied by with and without, which take it by value.
const Members& required() {
  static const Members members = {
      {"timestamp", R"("2024-03-05T14:30:00Z")"},
      {"symbol", R"("ABC")"},
      {"alert_type", R"("hod_break")"},
      {"alert_type_code", R"("H")"},
      {"alert_type_display", R"("HOD Break")"},
      {"price", "5.25"},
      {"move_amount", "0.25"},
      {"move_percent", "5"},
      {"volume", "100000"},
      {"volume_display", R"("100K")"},
      {"volume_ratio", "2.5"},
      {"tier", R"("A")"},
      {"tier_display", R"("A")"},
      {"details", R"("Broke HOD")"},
      {"recommendation", R"("TAKE")"},
      {"confidence_score", "0.8"},
      {"reasoning", "[]"},
  };
  return members;
}

// Joins raw key and value texts into a JSON object. Keys are not escaped, so a key holding an
// escape reaches the decoder as written.
std::string object(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // A comma goes before every member but the first; the first is known because the text then
    // holds just the brace.
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// The required members with `key` set to `value` (added when absent).
Members with(std::string_view key, std::string_view value, Members members = required()) {
  // Only the first member with the key is replaced, so keys repeated on purpose keep their later
  // copies.
  for (auto& member : members) {
    if (member.first == key) {
      member.second = value;
      return members;
    }
  }
  // A new key goes last, which decides which fault comes first in tests that check order.
  members.emplace_back(key, value);
  return members;
}

Members without(std::initializer_list<std::string_view> keys, Members members = required()) {
  // Every member whose key matches any listed key is removed.
  std::erase_if(members, [&](const auto& member) {
    for (auto key : keys) {
      if (member.first == key) return true;
    }
    return false;
  });
  return members;
}

// A decoded row, or the failure message when there is none; the message is empty on success.
struct Decoded {
  std::optional<row::AlertRow> row;
  std::string message;  // without its position
};

// Cuts from the last " at line " onward; with no position, rfind gives npos and the message is
// kept whole. The two ways report different positions, so only the reason can be compared.
std::string reason(const std::string& message) { return message.substr(0, message.rfind(" at line ")); }

Decoded decode_with_data(const std::string& data, bool type_first) {
  // The same data is placed in an Alert message with "type" either before or after it.
  const std::string text =
      type_first ? R"({"type":"Alert","data":)" + data + "}" : R"({"data":)" + data + R"(,"type":"Alert"})";
  auto message = feed::ServerMessage::from_json(text);
  if (!message.ok()) return {std::nullopt, reason(message.error().message)};
  // On success the message must hold the Alert alternative, and the row is taken from its wrapper.
  return {std::get<feed::ServerMessage::Alert>(message->value).wrapper.row, ""};
}

// Both ways; they must give the same row or the same message.
Decoded decode(const std::string& data) {
  Decoded a = decode_with_data(data, true);
  Decoded b = decode_with_data(data, false);
  // A mismatch is reported with the data, but the type-first result is still returned.
  EXPECT_EQ(a.message, b.message) << data;
  EXPECT_EQ(a.row, b.row) << data;
  return a;
}

std::string failure(const std::string& data) { return decode(data).message; }

// A failed decode is recorded and a default row is returned, so the test goes on to its other
// checks.
row::AlertRow row(const std::string& data) {
  Decoded decoded = decode(data);
  EXPECT_TRUE(decoded.row) << decoded.message;
  return decoded.row.value_or(row::AlertRow{});
}

// With only the required members, every optional field is absent, both lists are empty and
// has_breaking_news is false.
TEST(AlertRow, RequiredFieldsAlone) {
  const row::AlertRow r = row(object(required()));
  EXPECT_EQ(r.symbol, "ABC");
  EXPECT_EQ(r.alert_type, AlertType::HodBreak);
  EXPECT_EQ(r.alert_type_code, U'H');
  EXPECT_EQ(r.move_percent, 5.0);
  EXPECT_EQ(r.volume, 100000);
  EXPECT_EQ(r.tier, QualityTier::A);
  EXPECT_EQ(r.recommendation, TradeRecommendation::TAKE);
  EXPECT_TRUE(r.reasoning.empty());
  EXPECT_FALSE(r.bar_timestamp || r.country || r.float_display || r.float_shares || r.short_percent ||
               r.reverse_split_date || r.market_cap_display || r.company_name || r.sector || r.industry ||
               r.data_source || r.historical_win_rate || r.sample_size || r.news_sentiment || r.latest_news_ts ||
               r.news_headline || r.subscription_type || r.break_count || r.acceleration_ratio || r.break_velocity ||
               r.move_from_close || r.session_volume || r.session_volume_display || r.vwap_distance_pct);
  EXPECT_TRUE(r.reversal_signals.empty());
  EXPECT_TRUE(r.breaking_news_keywords.empty());
  EXPECT_FALSE(r.has_breaking_news);
}

// The order of keys does not change the row, and unknown keys with nested values are skipped
// wherever they appear.
TEST(AlertRow, KeysInAnyOrderAndUnknownKeysAnywhere) {
  const row::AlertRow expected = row(object(required()));
  Members reversed(required().rbegin(), required().rend());
  EXPECT_EQ(row(object(reversed)), expected);
  Members noisy = required();
  noisy.insert(noisy.begin(), {"zz_first", R"({"a":[1,{"b":null}]})"});
  noisy.insert(noisy.begin() + 5, {"zz_between", "[[],{}]"});
  noisy.emplace_back("zz_last", R"("x")");
  noisy.emplace_back("zz_last", "1e400");  // repeated, and never converted
  // An unknown key may repeat, but a number beyond the range of a double still fails the decode
  // there; -0 in its place decodes.
  EXPECT_EQ(failure(object(noisy)), "number out of range");
  noisy.back().second = "-0";
  EXPECT_EQ(row(object(noisy)), expected);
  // An escape in a key counts once resolved.
  EXPECT_EQ(row(object(with("sym\\u0062ol", R"("ABC")", without({"symbol"})))), expected);
}

struct FailureCase {
  Members members;
  std::string_view message;
};

// Missing fields are named in the order of the required list, not of the text: with no members,
// timestamp is named, and without tier and reasoning, tier is named. Keys match case-sensitively.
// Integers must fit their exact width, and 1e3 counts as a float. The type code must be one
// character. Enums take a name, or a one-key map whose value is unit. Times need a full date, time
// and offset within range.
TEST(AlertRow, Failures) {
  const FailureCase cases[] = {
      {{}, "missing field `timestamp`"},
      {without({"tier", "reasoning"}), "missing field `tier`"},
      {without({"reasoning"}), "missing field `reasoning`"},
      {with("Symbol", R"("ABC")", without({"symbol"})), "missing field `symbol`"},
      {with("price", R"("5")"), "invalid type: string \"5\", expected f64"},
      {with("price", "null"), "invalid type: null, expected f64"},
      {with("volume", "1.0"), "invalid type: floating point `1.0`, expected i64"},
      {with("volume", "9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {with("break_count", "-1"), "invalid value: integer `-1`, expected u32"},
      {with("break_count", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {with("sample_size", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {with("float_shares", "1e3"), "invalid type: floating point `1000.0`, expected i64"},
      {with("alert_type_code", R"("")"), "invalid value: string \"\", expected a character"},
      {with("alert_type_code", R"("HB")"), "invalid value: string \"HB\", expected a character"},
      {with("alert_type_code", "72"), "invalid type: integer `72`, expected a character"},
      {with("has_breaking_news", "null"), "invalid type: null, expected a boolean"},
      {with("reversal_signals", "null"), "invalid type: null, expected a sequence"},
      {with("reasoning", R"(["a",1])"), "invalid type: integer `1`, expected a string"},
      {with("details", "[]"), "invalid type: sequence, expected a string"},
      {with("tier", "0"), "invalid type: integer `0`, expected string or map"},
      {with("tier", R"("a")"), "unknown variant `a`, expected one of `A`, `B`, `C`"},
      {with("tier", R"({"A":1})"), "invalid type: integer `1`, expected unit"},
      {with("alert_type", R"("squeez")"),
       "unknown variant `squeez`, expected one of `hod_break`, `lod_break`, `volume_acceleration`, `top_reversal`, "
       "`bottom_reversal`, `squeeze`, `micro_squeeze`, `open_momentum`, `fade_entry`, `hod_reversal`, `lod_bounce`"},
      {with("recommendation", "null"), "invalid type: null, expected string or map"},
      {with("timestamp", R"("2024-03-05T14:30:00")"), "premature end of input"},
      {with("timestamp", "5"), "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {with("timestamp", "null"), "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {with("bar_timestamp", R"("2024-03-05T14:30:00+24:00")"), "input is out of range"},
      {with("reverse_split_date", R"("2024-03-05")"), "premature end of input"},
      {with("latest_news_ts", "5"), "invalid type: integer `5`, expected a string"},
  };
  // The JSON is printed with any mismatch.
  for (const FailureCase& c : cases) EXPECT_EQ(failure(object(c.members)), c.message) << object(c.members);
}

// A repeated known key fails as a duplicate even when its value has the wrong type, and a null
// first copy still counts.
TEST(AlertRow, DuplicatesFailBeforeTheValueIsLookedAt) {
  Members twice = required();
  twice.emplace_back("symbol", "5");
  EXPECT_EQ(failure(object(twice)), "duplicate field `symbol`");
  Members countries = with("country", "null");
  countries.emplace_back("country", R"("US")");
  EXPECT_EQ(failure(object(countries)), "duplicate field `country`");
  // The first fault in the order of the members wins.
  Members order = with("price", R"("bad")");
  order.emplace_back("symbol", R"("again")");
  EXPECT_EQ(failure(object(order)), "invalid type: string \"bad\", expected f64");
}

// Integers are accepted for doubles. news_sentiment is a float, so 1e39 becomes infinity. The type
// code may be any single character, including a non-ASCII one, and u32 max fits. Null makes an
// optional absent, and latest_news_ts keeps any string. A tier map may hold null or an empty
// object, with spaces inside.
TEST(AlertRow, ValuesStored) {
  EXPECT_EQ(row(object(with("price", "5"))).price, 5.0);
  EXPECT_EQ(row(object(with("volume", "-5"))).volume, -5);
  EXPECT_EQ(row(object(with("news_sentiment", "0.1"))).news_sentiment, 0.1f);
  EXPECT_EQ(row(object(with("news_sentiment", "1e39"))).news_sentiment, std::numeric_limits<float>::infinity());
  EXPECT_EQ(row(object(with("alert_type_code", "\"\xC3\xA9\""))).alert_type_code, U'\u00E9');
  EXPECT_EQ(row(object(with("break_count", "4294967295"))).break_count, 4294967295u);
  EXPECT_EQ(row(object(with("country", "null"))).country, std::nullopt);
  EXPECT_EQ(row(object(with("latest_news_ts", R"("not a date")"))).latest_news_ts, "not a date");
  EXPECT_EQ(row(object(with("reasoning", R"(["a","b"])"))).reasoning, (std::vector<std::string>{"a", "b"}));
  for (const char* tier : {R"("A")", R"({"A":null})", R"({"A":{}})"}) {
    EXPECT_EQ(row(object(with("tier", tier))).tier, QualityTier::A) << tier;
  }
  EXPECT_EQ(row(object(with("tier", R"({ "C" : null })"))).tier, QualityTier::C);
  EXPECT_EQ(row(object(with("alert_type", R"("micro_squeeze")"))).alert_type, AlertType::MicroSqueeze);
  EXPECT_EQ(row(object(with("recommendation", R"({"CAUTION":{}})"))).recommendation, TradeRecommendation::CAUTION);
  // A split date written with an offset is stored as its UTC instant.
  const auto split = row(object(with("reverse_split_date", R"("2024-03-05T20:00:00-05:00")"))).reverse_split_date;
  ASSERT_TRUE(split);
  EXPECT_EQ(split->seconds.time_since_epoch().count(), 1709686800);  // 2024-03-06 01:00:00 UTC
}

TEST(AlertRow, TimesTakeTheLocalOffset) {
  // Berlin is one hour ahead of UTC in March and two hours ahead in July.
  testing::LocalZone zone("Europe/Berlin");
  std::vector<LocalDateTime> times;
  for (const char* text :
       {R"("2024-03-05T14:30:00Z")", R"("2024-03-05 15:30:00+01:00")", R"("2024-03-05t14:30:00z")"}) {
    times.push_back(row(object(with("timestamp", text))).timestamp);
  }
  EXPECT_EQ(times[0], times[1]);
  EXPECT_EQ(times[0], times[2]);
  // This is 14:30 UTC on 5 March 2024, as seconds since the epoch.
  EXPECT_EQ(times[0].seconds.time_since_epoch().count(), 1709649000);
  EXPECT_EQ(times[0].offset_seconds, 3600);
  const auto bar = row(object(with("bar_timestamp", R"("2024-07-01T12:00:00Z")"))).bar_timestamp;
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->offset_seconds, 7200);
}

// The whole object is read before any field: syntax wins, and the depth
// limit binds the values of unknown keys too.
TEST(AlertRow, TheObjectIsReadWholeFirst) {
  Members bad_then_broken = with("price", R"("x")");
  // The price's type fault comes first in the text, yet the syntax error further on is the one
  // reported.
  bad_then_broken.emplace_back("zz", "[1 2]");
  const std::string data = object(bad_then_broken);
  EXPECT_EQ(failure(data), "expected `,` or `]`");
  // The message's object is level 1, "data" level 2: 126 arrays reach 128.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  EXPECT_EQ(failure(object(with("zz", deep))), "recursion limit exceeded");
  // Dropping one bracket on each side leaves 125 arrays at level 127, which decodes.
  EXPECT_TRUE(decode(object(with("zz", deep.substr(1, deep.size() - 2)))).row);
}

TEST(AlertRow, NotAnObject) {
  std::string all_values = "[";
  for (const auto& [key, value] : required()) all_values += (all_values.size() > 1 ? "," : "") + value;
  all_values += "]";
  // The required values given as an array, without keys, are rejected, since the row is read only
  // from an object.
  EXPECT_EQ(failure(all_values), "invalid type: sequence, expected struct AlertRowWrapper");
  EXPECT_EQ(failure("null"), "invalid type: null, expected struct AlertRowWrapper");
  EXPECT_EQ(failure("\"row\""), "invalid type: string \"row\", expected struct AlertRowWrapper");
}

// The full messages keep the position that reason() strips in the other tests, and that position
// differs between the two ways.
TEST(AlertRow, PositionsOfFieldFailures) {
  // Straight from the text: after the closing brace of "data".
  auto type_first = feed::ServerMessage::from_json(R"({"type":"Alert","data":{"symbol":5} })");
  ASSERT_FALSE(type_first.ok());
  EXPECT_EQ(type_first.error().message, "invalid type: integer `5`, expected a string at line 1 column 35");
  // From buffered content: after the "type" value.
  auto data_first = feed::ServerMessage::from_json(R"({"data":{"symbol":5},"type":"Alert"})");
  ASSERT_FALSE(data_first.ok());
  EXPECT_EQ(data_first.error().message, "invalid type: integer `5`, expected a string at line 1 column 36");
}

// Spot checks of a complete message across required, optional and list fields.
TEST(AlertRow, RealisticSample) {
  auto message = feed::ServerMessage::from_json(testing::feed_fixture("alert_message.json"));
  ASSERT_TRUE(message.ok()) << message.error().message;
  const row::AlertRow& r = std::get<feed::ServerMessage::Alert>(message->value).wrapper.row;
  EXPECT_EQ(r.symbol, "NVDA");
  EXPECT_EQ(r.timestamp.seconds.time_since_epoch().count(), 1709649012);
  // The nanoseconds keep the fraction of the text's second.
  EXPECT_EQ(r.timestamp.nanoseconds, 345678000u);
  EXPECT_EQ(r.alert_type, AlertType::HodBreak);
  EXPECT_EQ(r.price, 875.42);
  EXPECT_EQ(r.volume, 48213577);
  EXPECT_EQ(r.float_shares, 2460000000);
  EXPECT_EQ(r.reverse_split_date, std::nullopt);
  EXPECT_EQ(r.company_name, "NVIDIA Corporation");
  EXPECT_EQ(r.sample_size, 318);
  EXPECT_EQ(r.reasoning.size(), 3u);
  EXPECT_EQ(r.breaking_news_keywords, (std::vector<std::string>{"earnings", "guidance"}));
  EXPECT_TRUE(r.has_breaking_news);
  EXPECT_EQ(r.news_sentiment, 0.62f);
  EXPECT_EQ(r.latest_news_ts, "2024-03-05T14:12:00+00:00");
  EXPECT_EQ(r.break_count, 3u);
  EXPECT_EQ(r.session_volume_display, "61.8M");
  EXPECT_EQ(r.vwap_distance_pct, 0.91);
}

}  // namespace
}  // namespace quorvane::feed
