/*
 * Builds the JSON text that the WebSocket test peer sends or follows: fixed feed messages (alert,
 * news, status) with the symbol and a few fields set by the caller, and connection scripts
 * assembled from entries and action steps that are already JSON. Callers nest them, as in
 * script_of({actions({send_text(alert_message("NVDA"))})}).
 */
#pragma once
// Feed messages of the alert service and connection scripts for the
// WebSocket test peer (tests/peers/ws_peer.py).

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

// `text` as a JSON string literal.
inline std::string json_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      continue;
    }
    // Only the quote and the backslash need a backslash before them; every other printable byte is
    // copied as it is.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A feed alert for `symbol`, every field given.
inline std::string alert_message(std::string_view symbol, std::string_view tier = "A") {
  // The symbol and tier are inserted as given, without json_string, so they must not need
  // escaping. The tier appears both as "tier" and as "tier_display".
  return R"j({"type":"Alert","data":{"timestamp":"2024-03-05T14:30:12.345Z","bar_timestamp":"2024-03-05T14:30:00Z",)j"
         R"j("symbol":")j" +
         std::string(symbol) +
         R"j(","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break","price":875.42,)j"
         R"j("move_amount":12.37,"move_percent":1.43,"volume":48213577,"volume_display":"48.2M","volume_ratio":2.84,)j"
         R"j("tier":")j" +
         std::string(tier) + R"j(","tier_display":")j" + std::string(tier) +
         R"j(","details":"Lvl: $872.10","country":"US","float_display":"2.5B(1%)",)j"
         R"j("float_shares":2460000000,"short_percent":1.12,"reverse_split_date":null,"market_cap_display":"2.19T",)j"
         R"j("company_name":"NVIDIA Corporation","sector":"Technology","industry":"Semiconductors",)j"
         R"j("data_source":"polygon","recommendation":"TAKE","confidence_score":0.87,"historical_win_rate":0.642,)j"
         R"j("sample_size":318,"reasoning":["Third clean break"],"reversal_signals":[],)j"
         R"j("breaking_news_keywords":[],"has_breaking_news":false,"news_sentiment":null,"latest_news_ts":null,)j"
         R"j("news_headline":null,"subscription_type":"premium","break_count":3,"acceleration_ratio":1.76,)j"
         R"j("break_velocity":0.42,"move_from_close":3.95,"session_volume":61834211,)j"
         R"j("session_volume_display":"61.8M","vwap_distance_pct":0.91}})j";
}

inline std::string news_message(std::string_view symbol, std::string_view headline = "Guidance raised") {
  // The symbol and headline are inserted without escaping, as in alert_message().
  return R"j({"type":"NewsContext","data":{"symbol":")j" + std::string(symbol) +
         R"j(","timestamp":"2024-03-05T14:20:00Z","has_breaking_news":true,"articles":[{"provider":"wire",)j"
         R"j("article_id":"a1","headline":")j" +
         std::string(headline) +
         R"j(","article_time":"2024-03-05T14:12:00Z","matched_keywords":[]}],"lookback_minutes":60,)j"
         R"j("keywords":["guidance"],"news_sentiment":0.5}})j";
}

inline std::string status_message(bool connected) {
  // status_message(false) gives {"type":"Status","data":{"connected":false}}.
  return std::string(R"j({"type":"Status","data":{"connected":)j") + (connected ? "true" : "false") + "}}";
}

// {"text": ...} for the peer's script.
inline std::string send_text(std::string_view text) { return R"j({"text":)j" + json_string(text) + "}"; }

// A script of one connection entry per element, each a JSON object.
inline std::string script_of(const std::vector<std::string>& connections) {
  std::string out = R"j({"connections":[)j";
  // A comma goes before every entry except the first, so two empty entries give
  // {"connections":[{},{}]} and no entries give an empty list.
  for (std::size_t i = 0; i < connections.size(); ++i) out += (i ? "," : "") + connections[i];
  return out + "]}";
}

// Wraps steps, such as send_text() results, into one connection entry; actions({}) gives
// {"actions":[]}.
inline std::string actions(const std::vector<std::string>& steps) {
  std::string out = R"j({"actions":[)j";
  for (std::size_t i = 0; i < steps.size(); ++i) out += (i ? "," : "") + steps[i];
  return out + "]}";
}

}  // namespace quorvane::testing
