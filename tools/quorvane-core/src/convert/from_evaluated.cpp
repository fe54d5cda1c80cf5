/*
 * Turns an enriched or evaluated alert from the broker into a display row. from_enriched starts
 * from whole_cells_of and fills the fields common to every alert. It then visits the alert's
 * details variant with DetailsRules, which writes the kind-specific details text, moves, VWAP
 * distance, bar time and break figures. from_evaluated lays the evaluator's recommendation,
 * confidence, win rate, sample size and reasoning over that row, replacing the CAUTION and zero
 * confidence placed there. The alert is only read, and DetailsRules holds references to the row
 * and the alert for the length of one std::visit call.
 */
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"

#include <fmt/format.h>

#include <variant>

#include "models/datetime_text.hpp"
#include "models/rfc3339_write.hpp"
#include "tools/quorvane-core/src/convert/row_format.hpp"

namespace quorvane::convert {

namespace {

std::optional<LocalDateTime> local_or_none(const std::optional<UtcDateTime>& instant) {
  if (!instant) return std::nullopt;
  return to_local(*instant);
}

// Breaks per minute since the first break, counted in whole seconds.
std::optional<double> break_velocity(std::uint32_t break_count, const std::optional<UtcDateTime>& first_break,
                                     const UtcDateTime& timestamp) {
  // Fewer than two breaks, or no first-break time, gives no velocity, so a single break never
  // produces a rate.
  if (break_count < 2 || !first_break) return std::nullopt;
  std::int64_t seconds = (timestamp.seconds - first_break->seconds).count();
  const std::int64_t nanoseconds =
      static_cast<std::int64_t>(timestamp.nanoseconds) - static_cast<std::int64_t>(first_break->nanoseconds);
  // Whole seconds, the fraction dropped toward zero.
  if (seconds > 0 && nanoseconds < 0) --seconds;
  // Example: with the first break at 10:00:00.8 and the alert at 10:02:00.3, seconds is 120 and
  // nanoseconds is -500,000,000, so seconds drops to 119. Three breaks then give 3 / 1.983, about
  // 1.51 per minute.
  if (seconds < 0 && nanoseconds > 0) ++seconds;
  const double minutes = static_cast<double>(seconds) / 60.0;
  // Less than one whole second apart, or an alert time before the first break, gives no velocity
  // instead of a division by zero or a negative rate.
  if (!(minutes > 0)) return std::nullopt;
  return break_count / minutes;
}

// The move in percent from the previous session's close.
std::optional<double> move_from_close(double price, const std::optional<double>& previous_close) {
  // A missing, zero, negative or NaN previous close gives no move. With price 11 and a previous
  // close of 10 the result is 10.0.
  if (!previous_close || !(*previous_close > 0)) return std::nullopt;
  return (price - *previous_close) / *previous_close * 100.0;
}

std::optional<double> negated(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return -*value;
}

// The details text of the reversal kinds: three signals read "3 signals".
std::string signal_count(const std::vector<std::string>& signals) { return fmt::format("{} signals", signals.size()); }

// The row fields that depend on the kind of details: the details text, the
// moves, the VWAP distance, the bar time and the break figures.
class DetailsRules {
 public:
  // Holds references, so it must not outlive the row and the alert it was given; the price is
  // copied once from the base alert.
  DetailsRules(row::AlertRow& row, const EnrichedAlert& alert) : row_(row), alert_(alert), price_(alert.base.price) {}

  // A high-of-day break measures its move from the broken level, and only this kind sets the
  // acceleration ratio. A previous_hod of 4.5 reads "Lvl: $4.50".
  void operator()(const HodBreak& d) {
    row_.details = d.om_tier ? fmt::format("Lvl: ${} OM:{}", Fixed{d.previous_hod, 2}, *d.om_tier)
                             : fmt::format("Lvl: ${}", Fixed{d.previous_hod, 2});
    moves(price_ - d.previous_hod, d.percent_above_hod, d.vwap_distance_pct, d.bar_timestamp);
    breaks(d.break_count, d.first_break_ts);
    row_.acceleration_ratio = d.acceleration_ratio;
  }
  void operator()(const LodBreak& d) {
    row_.details = fmt::format("Lvl: ${}", Fixed{d.previous_lod, 2});
    // The percent and the VWAP distance are negated so a move down shows as negative. The amount,
    // price minus level, is already negative when the price is under the level.
    moves(price_ - d.previous_lod, -d.percent_below_lod, negated(d.vwap_distance_pct), d.bar_timestamp);
    breaks(d.break_count, d.first_break_ts);
  }
  void operator()(const VolumeAcceleration& d) {
    row_.details = fmt::format("{}x accel", Fixed{d.acceleration_ratio, 1});
    // This kind has no level, so the amount is 0 and a missing price change shows as 0 percent.
    moves(0, d.price_change_pct.value_or(0), d.vwap_distance_pct, d.bar_timestamp);
  }
  void operator()(const TopReversal& d) {
    row_.details = signal_count(d.signals);
    // Top reversals report no VWAP distance and no bar time; the amount is price minus the day's
    // high.
    moves(price_ - d.hod, d.gain_from_recent_low_pct, std::nullopt, std::nullopt);
    row_.reversal_signals = d.signals;
  }
  void operator()(const BottomReversal& d) {
    row_.details = signal_count(d.signals);
    // The mirror of TopReversal: the amount is the day's low minus price, and the percent is the
    // negated decline.
    moves(d.lod - price_, -d.decline_from_recent_high_pct, std::nullopt, std::nullopt);
    row_.reversal_signals = d.signals;
  }
  // Both squeeze kinds go through one template, since they are read through the same member names.
  void operator()(const Squeeze& d) { squeeze(d); }
  void operator()(const MicroSqueeze& d) { squeeze(d); }
  void operator()(const OpenMomentum& d) {
    row_.details = fmt::format("OM:{} Lvl: ${}", d.tier, Fixed{d.previous_hod, 2});
    moves(price_ - d.previous_hod, d.percent_above_hod, d.vwap_distance_pct, d.bar_timestamp);
    // Only the count is taken. Unlike breaks(), this sets no velocity and no move from close.
    row_.break_count = d.break_count;
  }
  void operator()(const FadeEntry& d) {
    // Percentages round to whole numbers here. A 23.6 percent gain, 5 minutes and a 41.2 percent
    // body read "+24% ext, 5min wait, 41% body".
    row_.details = fmt::format("+{}% ext, {}min wait, {}% body", Fixed{d.gain_from_recent_low_pct, 0}, d.wait_minutes,
                               Fixed{d.red_candle_body_pct, 0});
    moves(0, d.gain_from_recent_low_pct, d.vwap_distance_pct, std::nullopt);
  }
  void operator()(const HodReversal& d) {
    row_.details = signal_count(d.signals);
    moves(price_ - d.hod, d.gain_pct, d.vwap_distance_pct, std::nullopt);
    row_.reversal_signals = d.signals;
  }
  void operator()(const LodBounce& d) {
    row_.details = signal_count(d.signals);
    moves(d.lod - price_, -d.decline_pct, d.vwap_distance_pct, std::nullopt);
    row_.reversal_signals = d.signals;
  }

 private:
  template <class Details>
  void squeeze(const Details& d) {
    row_.details = fmt::format("apex {}b, {}% spread", d.apex_bars, Fixed{d.spread_pct, 1});
    moves(d.apex_price - price_, d.apex_vs_vwap_pct, d.apex_vs_vwap_pct, d.bar_timestamp);
  }

  // Every kind writes all four move fields through here; a kind passing nullopt for the bar time
  // leaves bar_timestamp empty.
  void moves(double amount, double percent, std::optional<double> vwap_distance,
             const std::optional<UtcDateTime>& bar_timestamp) {
    row_.move_amount = amount;
    row_.move_percent = percent;
    row_.vwap_distance_pct = vwap_distance;
    row_.bar_timestamp = local_or_none(bar_timestamp);
  }

  // The break figures of a break of the high or the low of the day.
  void breaks(std::uint32_t break_count, const std::optional<UtcDateTime>& first_break) {
    row_.break_count = break_count;
    // Velocity is measured up to the alert's own timestamp, not the bar's.
    row_.break_velocity = break_velocity(break_count, first_break, alert_.base.timestamp);
    row_.move_from_close = move_from_close(price_, alert_.previous_close);
  }

  row::AlertRow& row_;
  const EnrichedAlert& alert_;
  double price_;
};

// Float shares with the short interest appended when known: 12,345,678 shares and 8.4 percent give
// "12.3M(8%)". With no float there is no text, even when a short percent is known.
std::optional<std::string> float_text(const EnrichedAlert& alert) {
  if (!alert.float_shares) return std::nullopt;
  std::string text = format_count(*alert.float_shares);
  if (alert.short_percent) fmt::format_to(std::back_inserter(text), "({}%)", Fixed{*alert.short_percent, 0});
  return text;
}

}  // namespace

row::AlertRow whole_cells_of(const EnrichedAlert& alert) {
  row::AlertRow row;
  row.symbol = alert.base.symbol;
  row.volume_display = format_volume(alert.base.volume);
  row.tier_display = alert.quality_tier.name();
  row.country = alert.country;
  row.float_display = float_text(alert);
  return row;
}

row::AlertRow from_enriched(const EnrichedAlert& alert) {
  const BaseAlert& base = alert.base;
  const AlertTypeLabel label = alert_type_label(base.alert_type);
  // Made in one place, so that what the broker's consumer checks of them
  // is what the display is given.
  row::AlertRow row = whole_cells_of(alert);
  row.timestamp = to_local(base.timestamp);
  row.alert_type = base.alert_type;
  row.alert_type_code = label.code;
  row.alert_type_display = label.display;
  row.price = base.price;
  row.volume = base.volume;
  row.volume_ratio = base.volume_ratio;
  row.tier = alert.quality_tier;
  row.float_shares = alert.float_shares;
  row.short_percent = alert.short_percent;
  row.reverse_split_date = alert.reverse_split_date;
  // With no market cap the display stays empty rather than showing "$0".
  if (alert.market_cap) row.market_cap_display = format_dollars(*alert.market_cap);
  row.company_name = alert.company_name;
  row.sector = alert.sector;
  row.industry = alert.industry;
  row.data_source = base.data_source;
  // Placeholders for the evaluator's fields; from_evaluated overwrites them.
  row.recommendation = TradeRecommendation::CAUTION;
  row.confidence_score = 0;
  if (alert.breaking_news_keywords) row.breaking_news_keywords = *alert.breaking_news_keywords;
  // An absent flag counts as no breaking news.
  row.has_breaking_news = alert.has_breaking_news.value_or(false);
  row.news_sentiment = alert.news_sentiment;
  // The news time is kept as RFC 3339 UTC text, while the row's other times are converted to local
  // time.
  if (alert.latest_news_ts) row.latest_news_ts = rfc3339_utc(*alert.latest_news_ts);
  row.news_headline = alert.news_headline;
  row.subscription_type = alert.subscription_type;
  row.session_volume = base.session_volume;
  if (base.session_volume) row.session_volume_display = format_volume(*base.session_volume);
  // Exactly one DetailsRules overload runs, chosen by the details alternative. std::visit needs an
  // overload for every alternative, so a new alert kind fails to compile until it gets one.
  std::visit(DetailsRules(row, alert), base.details.variant);
  return row;
}

row::AlertRow from_evaluated(const EvaluatedAlert& alert) {
  // Builds the full enriched row first, then overwrites only the evaluator's fields.
  row::AlertRow row = from_enriched(alert.enriched);
  row.recommendation = alert.recommendation;
  row.confidence_score = alert.confidence_score;
  row.historical_win_rate = alert.historical_win_rate;
  row.sample_size = alert.sample_size;
  row.reasoning = alert.reasoning;
  return row;
}

}  // namespace quorvane::convert
