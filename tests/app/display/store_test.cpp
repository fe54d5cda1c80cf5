// The store: tier filter, bell, trimming and news applied to stored rows.

#include <gtest/gtest.h>

#include <malloc.h>
#include <cstdint>
#include <string>
#include <vector>

#include "src/display/alert_display.hpp"
#include "tests/support/display_rows.hpp"

namespace quorvane::display {
namespace {

using testing::local_time;
using testing::sample_row;

struct Store {
  terminal::StringOutput out;
  terminal::StringOutput err;
  display::AlertDisplay display;
  explicit Store(const config::Config& config) : display(config, out, err, [] { return local_time(12, 0, 0); }) {}

  std::vector<std::string> symbols() const {
    std::vector<std::string> shown;
    for (const display::StoredAlert& alert : display.alerts()) shown.push_back(alert.row().symbol);
    return shown;
  }
};

config::Config with_display(std::size_t max_alerts, std::string min_tier = "C", bool audio = true) {
  config::Config config;
  config.display.max_alerts = max_alerts;
  config.display.min_tier = std::move(min_tier);
  config.display.audio_alerts = audio;
  return config;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(DisplayStore, ReservesRoomUpFrontAndKeepsNewestFirst) {
  Store store(with_display(2));
  EXPECT_EQ(store.display.alerts().capacity(), 2u);
  store.display.add_alert(sample_row("ONE"));
  store.display.add_alert(sample_row("TWO"));
  store.display.add_alert(sample_row("THREE"));
  EXPECT_EQ(store.symbols(), (std::vector<std::string>{"THREE", "TWO"}));
  EXPECT_EQ(store.display.alerts().capacity(), 2u);
  EXPECT_EQ(count_of(store.out.text(), "┌"), 3u);  // each admitted row redraws
}

TEST(DisplayStore, NoRoomStillRingsAndRedraws) {
  Store store(with_display(0));
  store.display.add_alert(sample_row("ONE", QualityTier::A));
  EXPECT_TRUE(store.display.alerts().empty());
  ASSERT_FALSE(store.out.text().empty());
  EXPECT_EQ(store.out.text()[0], '\x07');
  EXPECT_EQ(count_of(store.out.text(), "┌"), 1u);
  EXPECT_NE(store.out.text().find(" 0 alerts "), std::string::npos);
}

TEST(DisplayStore, TierFilter) {
  struct Case {
    std::string min_tier;
    bool a, b, c;  // which tiers are kept
  };
  const Case cases[] = {
      {"A", true, false, false}, {"a", true, false, false}, {"B", true, true, false},
      {"b", true, true, false},  {"C", true, true, true},   {"", true, true, true},
      {" A", true, true, true},  {"AB", true, true, true},  {"X", true, true, true},
  };
  for (const Case& c : cases) {
    Store store(with_display(10, c.min_tier, false));
    store.display.add_alert(sample_row("A", QualityTier::A));
    store.display.add_alert(sample_row("B", QualityTier::B));
    store.display.add_alert(sample_row("C", QualityTier::C));
    std::vector<std::string> kept;
    if (c.c) kept.push_back("C");
    if (c.b) kept.push_back("B");
    if (c.a) kept.push_back("A");
    EXPECT_EQ(store.symbols(), kept) << '"' << c.min_tier << '"';
  }
}

TEST(DisplayStore, FilteredRowWritesNothing) {
  Store store(with_display(10, "A"));
  store.display.add_alert(sample_row("LOW", QualityTier::B));
  EXPECT_TRUE(store.display.alerts().empty());
  EXPECT_EQ(store.out.text(), "");
  EXPECT_EQ(store.out.writes(), 0u);
}

TEST(DisplayStore, BellOnlyForAdmittedTierA) {
  struct Case {
    bool audio;
    QualityTier tier;
    std::string min_tier;
    bool bell;
  };
  const Case cases[] = {
      {true, QualityTier::A, "C", true},  {false, QualityTier::A, "C", false}, {true, QualityTier::B, "C", false},
      {true, QualityTier::C, "C", false}, {true, QualityTier::A, "A", true},   {true, QualityTier::C, "A", false},
  };
  for (const Case& c : cases) {
    Store store(with_display(10, c.min_tier, c.audio));
    store.display.add_alert(sample_row("X", c.tier));
    EXPECT_EQ(count_of(store.out.text(), "\x07"), c.bell ? 1u : 0u) << c.audio << c.tier.name() << c.min_tier;
    if (c.bell) {
      // The bell goes out, flushed, before the redraw.
      EXPECT_EQ(store.out.text()[0], '\x07');
      EXPECT_EQ(store.out.writes(), 2u);
      EXPECT_EQ(store.out.flushes(), 2u);
    }
  }
}

TEST(DisplayStore, ApplyNewsMarksEveryRowOfTheSymbol) {
  Store store(with_display(10));
  feed::AlertRow old = sample_row("AAPL");
  old.news_sentiment = 0.8f;
  old.latest_news_ts = "2024-03-08T13:00:00+00:00";
  old.breaking_news_keywords = {"OLD"};
  store.display.add_alert(old);
  store.display.add_alert(sample_row("MSFT"));
  store.display.add_alert(sample_row("AAPL"));
  store.out.clear();

  store.display.apply_news("AAPL", "Apple news", std::nullopt, {"EARNINGS", "FDA"}, std::nullopt);
  EXPECT_EQ(store.out.writes(), 1u);  // one redraw for both rows
  const auto& rows = store.display.alerts();
  for (const display::StoredAlert* row : {&rows[0], &rows[2]}) {
    EXPECT_TRUE(row->has_breaking_news());
    EXPECT_EQ(row->news_headline(), "Apple news");
    EXPECT_EQ(row->latest_news_ts(), std::nullopt);  // an absent time clears an earlier one
    EXPECT_EQ(row->breaking_news_keywords(), (std::vector<std::string>{"EARNINGS", "FDA"}));
  }
  EXPECT_EQ(rows[2].news_sentiment(), 0.8f);  // an absent sentiment keeps the row's own
  EXPECT_EQ(rows[0].news_sentiment(), std::nullopt);
  EXPECT_FALSE(rows[1].has_breaking_news());
  EXPECT_EQ(rows[1].news_headline(), std::nullopt);

  store.display.apply_news("AAPL", "Breaking news available", "2024-03-08T14:00:00.250+00:00", {}, -0.25f);
  EXPECT_EQ(rows[2].news_headline(), "Breaking news available");
  EXPECT_EQ(rows[2].latest_news_ts(), "2024-03-08T14:00:00.250+00:00");
  EXPECT_TRUE(rows[2].breaking_news_keywords().empty());
  EXPECT_EQ(rows[2].news_sentiment(), -0.25f);
}

TEST(DisplayStore, ApplyNewsMatchesBytesExactly) {
  Store store(with_display(10));
  store.display.add_alert(sample_row("AAPL"));
  store.out.clear();
  for (const char* symbol : {"aapl", "AAPL ", "AAP", "MSFT", ""}) {
    store.display.apply_news(symbol, "News", std::nullopt, {"X"}, 0.9f);
    EXPECT_EQ(store.out.text(), "") << symbol;
  }
  EXPECT_FALSE(store.display.alerts()[0].has_breaking_news());
}

TEST(DisplayStore, NewsMarksOnlyRowsStoredAtThatMoment) {
  Store store(with_display(10));
  store.display.add_alert(sample_row("AAPL"));
  store.display.apply_news("AAPL", "News", std::nullopt, {"X"}, std::nullopt);
  store.display.add_alert(sample_row("AAPL"));
  EXPECT_FALSE(store.display.alerts()[0].has_breaking_news());
  EXPECT_TRUE(store.display.alerts()[1].has_breaking_news());
}

// Bytes in use on the heap, large blocks included.
std::int64_t heap_in_use() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

TEST(DisplayStore, OneNewsIsKeptOnceForAllTheRowsItMarks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator is not the one mallinfo2 counts";
#endif
  Store store(with_display(1000));
  for (int i = 0; i < 1000; ++i) store.display.add_alert(sample_row("AAPL"));
  const std::string headline(std::size_t{4} << 20, 'h');
  const std::int64_t before = heap_in_use();
  store.display.apply_news("AAPL", headline, std::nullopt, {"EARNINGS"}, std::nullopt);
  // The second news replaces the first everywhere, which then goes.
  store.display.apply_news("AAPL", headline, std::nullopt, {"EARNINGS"}, std::nullopt);
  const std::int64_t grown = heap_in_use() - before;
  // The size of one headline, whatever the number of rows.
  EXPECT_LT(grown, 3 * static_cast<std::int64_t>(headline.size())) << grown << " bytes";
  EXPECT_EQ(store.display.alerts()[999].news_headline(), headline);
}

}  // namespace
}  // namespace quorvane::display
