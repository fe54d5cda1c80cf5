#pragma once
// Alert rows with known contents for the display's tests and screen
// program.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::testing {

// 8 March 2024 at `hours`:`minutes`:`seconds` in a zone `offset_hours`
// from UTC, read in that zone.
inline LocalDateTime local_time(int hours, int minutes, int seconds, int offset_hours = -5) {
  using namespace std::chrono;
  const sys_seconds local = sys_days{year{2024} / March / 8} + hours * 1h + minutes * 1min + seconds * 1s;
  LocalDateTime time;
  time.seconds = local - offset_hours * 1h;
  time.offset_seconds = offset_hours * 3600;
  return time;
}

inline UtcDateTime utc_date(int month, int day) {
  using namespace std::chrono;
  return UtcDateTime{sys_days{year{2024} / std::chrono::month(static_cast<unsigned>(month)) /
                              std::chrono::day(static_cast<unsigned>(day))} +
                         23h,
                     0};
}

// A tier-B HOD break of AAPL without news, every cell within its width.
inline row::AlertRow sample_row(std::string symbol = "AAPL", QualityTier tier = QualityTier::B) {
  row::AlertRow row;
  row.timestamp = local_time(9, 30, 5);
  row.bar_timestamp = local_time(9, 30, 0);
  row.symbol = std::move(symbol);
  row.alert_type = AlertType::HodBreak;
  row.alert_type_code = U'H';
  row.alert_type_display = "HOD Break";
  row.price = 187.25;
  row.move_amount = 4.57;
  row.move_percent = 2.5;
  row.volume = 1'234'567;
  row.volume_display = "1.2M";
  row.volume_ratio = 3.46;
  row.tier = tier;
  row.tier_display = std::string(tier.name());
  row.details = "Broke the high of the day";
  row.country = "US";
  row.float_display = "15.3B";
  row.company_name = "Apple Inc.";
  row.sector = "Technology";
  row.industry = "Consumer Electronics";
  row.data_source = "polygon";
  row.recommendation = TradeRecommendation::TAKE;
  row.confidence_score = 0.82;
  row.reasoning = {"Strong volume"};
  return row;
}

// `text` without its escape sequences and carriage returns: what the
// terminal shows of it.
inline std::string visible(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r') continue;
    if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
      at += 2;
      while (at < text.size() && !(text[at] >= '@' && text[at] <= '~')) ++at;
      continue;
    }
    shown.push_back(text[at]);
  }
  return shown;
}

}  // namespace quorvane::testing
