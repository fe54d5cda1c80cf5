// A realistic delivery body, as the back end writes it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/evaluated_body.hpp"

namespace quorvane {
namespace {

// Reads a stored body from the evaluated folder under QUORVANE_FIXTURES in binary mode, so its
// bytes reach the decoder unchanged. A file that cannot be opened leaves the text empty, which
// HodBreakBody asserts against.
std::string fixture(const char* name) {
  std::ifstream file(std::string(QUORVANE_FIXTURES) + "/evaluated/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(EvaluatedFixture, HodBreakBody) {
  const std::string body = fixture("hod_break.json");
  ASSERT_FALSE(body.empty());
  auto decoded = EvaluatedAlert::from_json(body);
  ASSERT_TRUE(decoded.ok()) << decoded.error().text();
  const EvaluatedAlert& alert = *decoded;
  EXPECT_EQ(alert.recommendation, TradeRecommendation::TAKE);
  EXPECT_EQ(alert.total_points, 42);
  EXPECT_EQ(alert.reasoning.size(), 3u);
  EXPECT_EQ(alert.enriched.quality_tier, QualityTier::A);
  EXPECT_EQ(alert.enriched.news_headline, "Acme Robotics wins $48M drone inspection contract");
  // The fraction of a second is kept as nanoseconds: .345 becomes 345'000'000.
  EXPECT_EQ(alert.enriched.latest_news_ts, (UtcDateTime{testing::utc(2024, 3, 1, 13, 55, 12).seconds, 345'000'000}));
  const BaseAlert& base = alert.enriched.base;
  EXPECT_EQ(base.alert_id, "0b6f1c64-3f7e-4a53-9d61-2f0c5f3e8a10");
  EXPECT_EQ(base.timestamp, (UtcDateTime{testing::utc(2024, 3, 1, 19, 30, 0).seconds, 125'000'000}));
  EXPECT_EQ(base.session, TradingSession::Regular);
  // get_if gives null when the details hold another kind, and the assert stops the test before the
  // pointer is dereferenced.
  const auto* details = std::get_if<HodBreak>(&base.details.variant);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->break_count, 3u);
  EXPECT_EQ(details->om_tier, "A");
  EXPECT_EQ(details->first_break_ts, testing::utc(2024, 3, 1, 19, 27, 30));
}

// Decoding is a function of the body alone (the identifier is in it).
TEST(EvaluatedFixture, SameBodySameRecord) {
  const std::string body = fixture("hod_break.json");
  auto first = EvaluatedAlert::from_json(body);
  auto second = EvaluatedAlert::from_json(body);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_TRUE(*first == *second);
}

// A body cut anywhere fails as malformed text and never decodes.
TEST(EvaluatedFixture, EveryPrefixFails) {
  const std::string body = fixture("hod_break.json");
  // Prefixes run from length 0, the empty text, up to one byte short of the last closing brace, so
  // no prefix contains that brace.
  const std::size_t end = body.find_last_of('}');
  for (std::size_t length = 0; length < end; ++length) {
    auto decoded = EvaluatedAlert::from_json(std::string_view(body).substr(0, length));
    ASSERT_FALSE(decoded.ok()) << length;
    // Each prefix must fail as text, not as a missing field, even when it already holds every
    // required key.
    EXPECT_EQ(decoded.error().kind, EvaluatedAlertError::Kind::Syntax) << length << ": " << decoded.error().message;
  }
}

// A large body under a key no level uses; the bodies after it decode as ever.
TEST(EvaluatedFixture, LargeBodyThenUsualOnes) {
  // Builds an array of 200001 ones, about 400 KB of text.
  std::string many = "[";
  for (int i = 0; i < 200000; ++i) many += "1,";
  many += "1]";
  EXPECT_EQ(testing::failure(testing::Body().add("extra", many).text()), "decoded");
  const std::string body = fixture("hod_break.json");
  // Three more decodes of the stored body check that the large body left nothing behind that
  // changes later results.
  for (int i = 0; i < 3; ++i) {
    auto decoded = EvaluatedAlert::from_json(body);
    ASSERT_TRUE(decoded.ok()) << decoded.error().text();
    EXPECT_EQ(decoded->enriched.base.symbol, "ACME");
  }
}

}  // namespace
}  // namespace quorvane
