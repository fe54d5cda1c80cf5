// The display row of the sample delivery body.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "models/evaluated_alert.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::convert {
namespace {

TEST(ConversionFixture, HodBreakBody) {
  // The body is read in binary mode, so its bytes reach the decoder unchanged.
  std::ifstream file(std::string(QUORVANE_FIXTURES) + "/evaluated/hod_break.json", std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  auto decoded = EvaluatedAlert::from_json(body.str());
  // ASSERT stops the test here on a failed decode, printing the decoder's text, so the row is only
  // built from a decoded alert.
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const row::AlertRow row = convert::from_evaluated(*decoded);
  EXPECT_EQ(row.alert_type_code, U'H');
  EXPECT_EQ(row.alert_type_display, "HOD Break");
  EXPECT_EQ(row.details, "Lvl: $10.50 OM:A");
  // move_amount is matched within a tolerance; the other doubles checked here must come out exact.
  EXPECT_NEAR(row.move_amount, 0.55, 1e-9);
  EXPECT_EQ(row.move_percent, 5.238);
  EXPECT_EQ(row.vwap_distance_pct, 4.87);
  EXPECT_EQ(row.volume_display, "1.2M");
  EXPECT_EQ(row.session_volume_display, "8.8M");
  EXPECT_EQ(row.float_display, "12.3M(15%)");
  EXPECT_EQ(row.market_cap_display, "$450M");
  EXPECT_EQ(row.latest_news_ts, "2024-03-01T13:55:12.345+00:00");
  EXPECT_EQ(row.break_count, 3u);
  EXPECT_EQ(row.acceleration_ratio, 2.75);
  // Three breaks since 14:27:30 at 14:30:00.125: 150 whole seconds.
  EXPECT_EQ(row.break_velocity, 3 / 2.5);
  // move_from_close is optional and is dereferenced here, so this body must produce it.
  EXPECT_NEAR(*row.move_from_close, 10.5, 1e-9);
  EXPECT_EQ(row.recommendation, TradeRecommendation::TAKE);
  EXPECT_EQ(row.reasoning.size(), 3u);
  // Only presence is checked for the bar time, since its value carries the offset of the local
  // zone.
  ASSERT_TRUE(row.bar_timestamp);
}

}  // namespace
}  // namespace quorvane::convert
