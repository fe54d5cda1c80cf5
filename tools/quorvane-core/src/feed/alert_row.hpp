#pragma once
// The display-ready record of one alert, whatever its transport: decoded
// from the alert service's feed or converted from an evaluated alert.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/alert_type.hpp"
#include "models/datetime.hpp"
#include "models/decode/decode_error.hpp"
#include "models/evaluated_alert.hpp"
#include "models/json/forward.hpp"
#include "models/quality_tier.hpp"
#include "models/trade_recommendation.hpp"

namespace quorvane::feed {

struct AlertRow {
  LocalDateTime timestamp;
  std::optional<LocalDateTime> bar_timestamp;
  std::string symbol;
  AlertType alert_type;
  char32_t alert_type_code = 0;  // one Unicode scalar value
  std::string alert_type_display;
  double price = 0;
  double move_amount = 0;
  double move_percent = 0;
  std::int64_t volume = 0;
  std::string volume_display;
  double volume_ratio = 0;
  QualityTier tier;
  std::string tier_display;
  std::string details;
  std::optional<std::string> country;
  std::optional<std::string> float_display;
  std::optional<std::int64_t> float_shares;
  std::optional<double> short_percent;
  std::optional<UtcDateTime> reverse_split_date;
  std::optional<std::string> market_cap_display;
  std::optional<std::string> company_name;
  std::optional<std::string> sector;
  std::optional<std::string> industry;
  std::optional<std::string> data_source;
  TradeRecommendation recommendation;
  double confidence_score = 0;
  std::optional<double> historical_win_rate;
  std::optional<std::int32_t> sample_size;
  std::vector<std::string> reasoning;
  std::vector<std::string> reversal_signals;
  std::vector<std::string> breaking_news_keywords;
  bool has_breaking_news = false;
  std::optional<float> news_sentiment;
  std::optional<std::string> latest_news_ts;
  std::optional<std::string> news_headline;
  std::optional<std::string> subscription_type;
  std::optional<std::uint32_t> break_count;
  std::optional<double> acceleration_ratio;
  std::optional<double> break_velocity;
  std::optional<double> move_from_close;
  std::optional<std::int64_t> session_volume;
  std::optional<std::string> session_volume_display;
  std::optional<double> vwap_distance_pct;

  // The conversions from the broker's records live with the rest of the
  // conversion, in convert/from_evaluated.cpp.
  //
  // The display row of an alert from the broker, its times in local time.
  static AlertRow from_evaluated(const EvaluatedAlert& alert);
  // The same row from the enriched and base levels alone: CAUTION with a
  // confidence of 0, no win rate, no sample size, no reasoning.
  static AlertRow from_enriched(const EnrichedAlert& alert);

  // The row from the members of a feed object, each held as buffered content,
  // in arrival order. Members whose keys name no field are not looked at.
  // (Defined with the rest of the feed's decoding, in alert_row_decode.cpp.)
  static decode::Decoded<AlertRow> visit_map(json::TapeObject& pairs);

  friend bool operator==(const AlertRow&, const AlertRow&) = default;
};

}  // namespace quorvane::feed
