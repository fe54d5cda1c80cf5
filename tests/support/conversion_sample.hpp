/*
 * Builds evaluated alerts in code for the conversion tests. at() turns calendar fields into a
 * UtcDateTime. full_alert() fills the evaluated, enriched and base levels with fixed values, and
 * bare_alert() sets only the symbol, timestamp, price and details. Both take the details by value
 * and move them into the base level, so each test picks the details variant while the other fields
 * stay fixed.
 */
#pragma once
// Evaluated alerts built in code for the conversion tests.

#include <chrono>
#include <cmath>

// The tables name only the fields a case is about; the rest keep their
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "models/evaluated_alert.hpp"

namespace quorvane::testing {

inline UtcDateTime at(int year, unsigned month, unsigned day, int hour, int minute, int second,
                      std::uint32_t nanoseconds = 0) {
  using namespace std::chrono;
  // The year/month/day expression gives midnight of that date as sys_days. The clock fields are
  // then added as durations, so hour 14, minute 30 is midnight plus 52,200 seconds, and the
  // nanoseconds go into the second member unchanged.
  const sys_days date = std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  return {date + hours{hour} + minutes{minute} + seconds{second}, nanoseconds};
}

// An alert with every field of every level set, its details `details`.
inline EvaluatedAlert full_alert(AlertDetails details) {
  EvaluatedAlert alert;
  alert.recommendation = TradeRecommendation::TAKE;
  alert.confidence_score = 0.87;
  alert.total_points = 42;
  alert.historical_win_rate = 0.61;
  alert.sample_size = 118;
  alert.reasoning = {"Strong volume", "Clean break"};
  alert.evaluation_latency_us = 1250;
  // These are references into the alert, not copies, so the assignments through enriched and base
  // land in the returned value.
  EnrichedAlert& enriched = alert.enriched;
  enriched.quality_tier = QualityTier::B;
  enriched.company_name = "Acme Robotics Inc.";
  enriched.industry = "Machinery";
  enriched.sector = "Industrials";
  enriched.avg_volume = 2'400'000;
  enriched.gap_percent = 4.2;
  enriched.previous_close = 10.0;
  enriched.session_open = 10.4;
  enriched.short_percent = 15.2;
  enriched.market_cap = 450'000'000;
  enriched.country = "US";
  enriched.float_shares = 12'300'000;
  enriched.true_hod = 11.2;
  enriched.watchlist_source = "gappers";
  enriched.reverse_split_date = at(2023, 11, 20, 0, 0, 0);
  enriched.is_etf = false;
  enriched.shortable_indicator = 1.0;
  enriched.shortable_shares = 50'000;
  enriched.dollar_volume = 17'000'000;
  enriched.has_breaking_news = true;
  enriched.breaking_news_keywords = std::vector<std::string>{"contract", "award"};
  enriched.news_sentiment = 0.4f;
  // The news time is 35 minutes before the base timestamp set below.
  enriched.latest_news_ts = at(2024, 3, 1, 13, 55, 0);
  enriched.news_headline = "Acme wins contract";
  enriched.is_contract_news = true;
  enriched.subscription_type = "premium";
  BaseAlert& base = enriched.base;
  base.alert_id = "0b6f1c64-3f7e-4a53-9d61-2f0c5f3e8a10";
  base.symbol = "ACME";
  base.timestamp = at(2024, 3, 1, 14, 30, 0);
  base.alert_type = AlertType::HodBreak;
  base.price = 11.0;
  base.volume = 1'234'567;
  base.volume_ratio = 3.5;
  base.session = TradingSession::Regular;
  base.details = std::move(details);
  base.data_source = "polygon";
  base.session_volume = 8'765'432;
  return alert;
}

// An alert with only the fields the record requires.
inline EvaluatedAlert bare_alert(AlertDetails details) {
  // The alert starts default-constructed, so every field not assigned below keeps its default.
  EvaluatedAlert alert;
  alert.enriched.base.symbol = "ACME";
  alert.enriched.base.timestamp = at(2024, 3, 1, 14, 30, 0);
  alert.enriched.base.price = 11.0;
  alert.enriched.base.details = std::move(details);
  return alert;
}

}  // namespace quorvane::testing
