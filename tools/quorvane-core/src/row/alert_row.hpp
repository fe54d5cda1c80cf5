#pragma once
// The display-ready record of one alert, whatever its transport. Its
// makers live with their sources: feed/ decodes it from the alert service's
// messages, convert/ builds it from the broker's evaluated alert; consumers
// carry it to the main loop, the display stores and draws it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/alert_type.hpp"
#include "models/datetime.hpp"
#include "models/quality_tier.hpp"
#include "models/trade_recommendation.hpp"

namespace quorvane::row {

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

  friend bool operator==(const AlertRow&, const AlertRow&) = default;
};

}  // namespace quorvane::row
