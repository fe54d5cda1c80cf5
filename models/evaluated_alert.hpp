/*
 * Declares the three levels of an evaluated alert, nested from the outside in: EvaluatedAlert
 * holds an EnrichedAlert, which holds a BaseAlert. Each level's fields() builds a compile-time
 * table with make_fields and member. Each entry names a JSON key, the member it fills and its
 * presence rule, and for enumerations it also says which variant forms are accepted. A table lists
 * only its own level's members and never the nested level, so the decoder runs one table per level
 * over the same flattened object.
 */
#pragma once
// The broker's evaluated alert record: its own fields, then the enriched
// level, then the base level. In JSON the three levels are flattened into
// one object; each level is a table of its own fields, read in that order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/alert_details.hpp"
#include "models/alert_type.hpp"
#include "models/datetime.hpp"
#include "models/decode/field_table.hpp"
#include "models/evaluated_alert_error.hpp"
#include "models/quality_tier.hpp"
#include "models/result.hpp"
#include "models/trade_recommendation.hpp"
#include "models/trading_session.hpp"

namespace quorvane {

namespace decode {
// Enumerations written as "NAME" or as {"NAME": null}.
struct AsUnitVariant {};
// Enumerations written as "NAME", {"NAME": null} or {"NAME": {}}.
struct AsUnitOrEmptyVariant {};
}  // namespace decode

// The innermost level, decoded last from the keys the enriched level does not claim.
struct BaseAlert {
  std::string alert_id;  // a fresh random UUID when the body has none
  std::string symbol;
  UtcDateTime timestamp;
  AlertType alert_type;
  double price = 0;
  std::int64_t volume = 0;
  double volume_ratio = 0;
  TradingSession session;
  AlertDetails details;
  std::optional<std::string> data_source;
  std::optional<std::int64_t> session_volume;

  // alert_id is the only kDefaulted field in this table. When the key is absent, decode_body
  // writes a random v4 UUID after this level has been read.
  static constexpr auto fields() {
    using namespace model_fields;
    using decode::AsUnitOrEmptyVariant;
    using R = BaseAlert;
    // alert_type and session use AsUnitOrEmptyVariant, so they accept "NAME", {"NAME": null} or
    // {"NAME": {}}.
    return decode::make_fields<R>(
        member<&R::alert_id>("alert_id", kDefaulted), member<&R::symbol>("symbol", kRequired),
        member<&R::timestamp>("timestamp", kRequired),
        member<&R::alert_type, AsUnitOrEmptyVariant>("alert_type", kRequired), member<&R::price>("price", kRequired),
        member<&R::volume>("volume", kRequired), member<&R::volume_ratio>("volume_ratio", kRequired),
        member<&R::session, AsUnitOrEmptyVariant>("session", kRequired), member<&R::details>("details", kRequired),
        member<&R::data_source>("data_source", kOptional), member<&R::session_volume>("session_volume", kOptional));
  }
  // Defaulted equality compares every member in declaration order.
  friend bool operator==(const BaseAlert&, const BaseAlert&) = default;
};

// The middle level. It is offered every key the outer level does not claim, and it hands each key
// missing from its own table on to BaseAlert, in the order met.
struct EnrichedAlert {
  QualityTier quality_tier;
  std::optional<std::string> company_name;
  std::optional<std::string> industry;
  std::optional<std::string> sector;
  std::optional<std::int64_t> avg_volume;
  std::optional<double> gap_percent;
  std::optional<double> previous_close;
  std::optional<double> session_open;
  std::optional<double> short_percent;
  std::optional<double> market_cap;
  std::optional<std::string> country;
  std::optional<std::int64_t> float_shares;
  std::optional<double> true_hod;
  std::optional<std::string> watchlist_source;
  std::optional<UtcDateTime> reverse_split_date;
  std::optional<bool> is_etf;
  std::optional<double> shortable_indicator;
  std::optional<std::int64_t> shortable_shares;
  std::optional<double> dollar_volume;
  std::optional<bool> has_breaking_news;
  std::optional<std::vector<std::string>> breaking_news_keywords;
  // A float, not a double, so the stored sentiment has only single precision.
  std::optional<float> news_sentiment;
  std::optional<UtcDateTime> latest_news_ts;
  std::optional<std::string> news_headline;
  std::optional<bool> is_contract_news;
  std::optional<std::string> subscription_type;
  // This member is not in the table below; the base table fills it from the pairs this level hands
  // on.
  BaseAlert base;

  static constexpr auto fields() {
    using namespace model_fields;
    using R = EnrichedAlert;
    // quality_tier uses AsUnitVariant, which accepts "NAME" or {"NAME": null} but not {"NAME":
    // {}}.
    return decode::make_fields<R>(
        member<&R::quality_tier, decode::AsUnitVariant>("quality_tier", kRequired),
        member<&R::company_name>("company_name", kOptional), member<&R::industry>("industry", kOptional),
        member<&R::sector>("sector", kOptional), member<&R::avg_volume>("avg_volume", kOptional),
        member<&R::gap_percent>("gap_percent", kOptional), member<&R::previous_close>("previous_close", kOptional),
        member<&R::session_open>("session_open", kOptional), member<&R::short_percent>("short_percent", kOptional),
        member<&R::market_cap>("market_cap", kOptional), member<&R::country>("country", kOptional),
        member<&R::float_shares>("float_shares", kOptional), member<&R::true_hod>("true_hod", kOptional),
        member<&R::watchlist_source>("watchlist_source", kOptional),
        member<&R::reverse_split_date>("reverse_split_date", kOptional), member<&R::is_etf>("is_etf", kOptional),
        member<&R::shortable_indicator>("shortable_indicator", kOptional),
        member<&R::shortable_shares>("shortable_shares", kOptional),
        member<&R::dollar_volume>("dollar_volume", kOptional),
        member<&R::has_breaking_news>("has_breaking_news", kOptional),
        member<&R::breaking_news_keywords>("breaking_news_keywords", kOptional),
        member<&R::news_sentiment>("news_sentiment", kOptional),
        member<&R::latest_news_ts>("latest_news_ts", kOptional), member<&R::news_headline>("news_headline", kOptional),
        member<&R::is_contract_news>("is_contract_news", kOptional),
        member<&R::subscription_type>("subscription_type", kOptional));
  }
  // The comparison includes the nested base level.
  friend bool operator==(const EnrichedAlert&, const EnrichedAlert&) = default;
};

// The outermost level. Its own keys are read straight from the text, and every other member is
// held on a tape for the two nested levels.
struct EvaluatedAlert {
  TradeRecommendation recommendation;
  double confidence_score = 0;
  std::int32_t total_points = 0;
  std::optional<double> historical_win_rate;
  std::optional<std::int32_t> sample_size;
  std::vector<std::string> reasoning;
  std::uint64_t evaluation_latency_us = 0;
  // This member is not in the table; it is filled from the held-back members after this level's
  // own keys have been read.
  EnrichedAlert enriched;

  // Decodes the body of one broker delivery (bytes, expected to be UTF-8
  // JSON): one object holding the keys of all three levels. The record owns
  // its data; the body may go away afterwards. (Defined with the rest of the
  // decoding, in evaluated_alert_decode.cpp.)
  static Result<EvaluatedAlert, EvaluatedAlertError> from_json(std::string_view body);

  // The table covers only this level's seven keys. total_points is kDefaulted and keeps its zero
  // initialiser.
  static constexpr auto fields() {
    using namespace model_fields;
    using R = EvaluatedAlert;
    // Like quality_tier, recommendation accepts only the bare name or the null-bodied object form.
    return decode::make_fields<R>(member<&R::recommendation, decode::AsUnitVariant>("recommendation", kRequired),
                                  member<&R::confidence_score>("confidence_score", kRequired),
                                  member<&R::total_points>("total_points", kDefaulted),
                                  member<&R::historical_win_rate>("historical_win_rate", kOptional),
                                  member<&R::sample_size>("sample_size", kOptional),
                                  member<&R::reasoning>("reasoning", kRequired),
                                  member<&R::evaluation_latency_us>("evaluation_latency_us", kRequired));
  }
  // The comparison includes the enriched and base levels.
  friend bool operator==(const EvaluatedAlert&, const EvaluatedAlert&) = default;
};

}  // namespace quorvane
