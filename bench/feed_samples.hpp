/*
 * Holds the two fixed feed messages the receive benchmarks send, each built once as a
 * function-local static and returned by reference. The benchmarks and the separate sender process
 * include the same header, so both send the very same bytes, and no call copies the text.
 */
#pragma once
// The messages the receive benchmarks send, shared by the benchmarks and
// the QUIC sender's process.

#include <string>

namespace quorvane::bench {

// An alert as the service sends it, every field given (1.3 KB).
inline const std::string& alert_message() {
  // The adjacent raw literals join into one JSON text. The "j" delimiter lets each piece hold
  // quotes and parentheses freely. A split may fall inside a value, as in the headline, because
  // the pieces are joined with nothing between them.
  static const std::string text =
      R"j({"type":"Alert","data":{"timestamp":"2024-03-05T14:30:12.345678Z","bar_timestamp":"2024-03-05T14:30:00Z",)j"
      R"j("symbol":"NVDA","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break",)j"
      R"j("price":875.42,"move_amount":12.37,"move_percent":1.43,"volume":48213577,"volume_display":"48.2M",)j"
      R"j("volume_ratio":2.84,"tier":"A","tier_display":"A","details":"Lvl: $872.10","country":"US",)j"
      R"j("float_display":"2.5B(1%)","float_shares":2460000000,"short_percent":1.12,"reverse_split_date":null,)j"
      R"j("market_cap_display":"$2190.0B","company_name":"NVIDIA Corporation","sector":"Technology",)j"
      R"j("industry":"Semiconductors","data_source":"polygon","recommendation":"TAKE","confidence_score":0.87,)j"
      R"j("historical_win_rate":0.642,"sample_size":318,"reasoning":["Third clean break of the high of day",)j"
      R"j("Volume 2.8x the 20-day average","Sector strength: semiconductors +1.9%"],"reversal_signals":[],)j"
      R"j("breaking_news_keywords":["earnings","guidance"],"has_breaking_news":true,"news_sentiment":0.62,)j"
      R"j("latest_news_ts":"2024-03-05T14:12:00+00:00","news_headline":"NVIDIA raises full-year guidance on )j"
      R"j(data-center demand","subscription_type":"premium","break_count":3,"acceleration_ratio":1.76,)j"
      R"j("break_velocity":0.42,"move_from_close":3.95,"session_volume":61834211,"session_volume_display":"61.8M",)j"
      R"j("vwap_distance_pct":0.91}})j";
  return text;
}

inline const std::string& status_message() {
  // The smallest message the feed sends: a Status with only the connected flag.
  static const std::string text = R"({"type":"Status","data":{"connected":true}})";
  return text;
}

}  // namespace quorvane::bench
