// The store: tier filter, bell, trimming and news applied to stored rows.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/cli/settings.hpp"
#include "src/display/alert_display.hpp"
#include "src/display/drawn_part.hpp"
#include "src/display/texts.hpp"
#include "tests/support/consumer_test_support.hpp"
#include "tests/support/display_rows.hpp"
#include "tools/quorvane-core/src/row/whole_cells.hpp"

namespace quorvane::display {
namespace {

using testing::local_time;
using testing::sample_row;

// Wraps an AlertDisplay writing into two in-memory outputs, with a clock fixed at 12:00:00, so
// tests can check exact bytes and the number of writes and flushes; out and err are declared
// before display, so by the language's member order they are constructed before display is handed
// them.
struct Store {
  terminal::StringOutput out;
  terminal::StringOutput err;
  display::AlertDisplay display;
  explicit Store(const config::Config& config)
      : display(cli::display_settings(config), out, err, [] { return local_time(12, 0, 0); }) {}

  // Lists stored symbols in the order alerts() returns them, which these tests show is newest
  // first.
  std::vector<std::string> symbols() const {
    std::vector<std::string> shown;
    for (const display::StoredAlert& alert : display.alerts()) shown.push_back(alert.row().symbol);
    return shown;
  }
};

// Starts from a default Config and sets only the three display fields; the default min_tier "C"
// keeps every tier, as the tier filter cases show.
config::Config with_display(std::size_t max_alerts, std::string min_tier = "C", bool audio = true) {
  config::Config config;
  config.display.max_alerts = max_alerts;
  config.display.min_tier = std::move(min_tier);
  config.display.audio_alerts = audio;
  return config;
}

// Counts non-overlapping matches by restarting each search just past the previous one; three
// frames give 3 for "┌", which is three bytes in UTF-8.
std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// With max_alerts 2 the store's vector is reserved to exactly 2 at construction and never grows:
// the third add pushes out the oldest row, ONE, leaving THREE then TWO, and each of the three adds
// draws a frame, so "┌" appears three times.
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

// A store with no room keeps nothing yet still handles a tier-A row as an alert: the output starts
// with the bell byte, then holds one frame whose footer reports 0 alerts.
TEST(DisplayStore, NoRoomStillRingsAndRedraws) {
  Store store(with_display(0));
  store.display.add_alert(sample_row("ONE", QualityTier::A));
  EXPECT_TRUE(store.display.alerts().empty());
  ASSERT_FALSE(store.out.text().empty());
  EXPECT_EQ(store.out.text()[0], '\x07');
  EXPECT_EQ(count_of(store.out.text(), "┌"), 1u);
  EXPECT_NE(store.out.text().find(" 0 alerts "), std::string::npos);
}

// The cases show min_tier matched case-insensitively as a single letter, while anything else
// (empty, a leading space, two letters, an unknown letter) keeps all tiers; rows are added A, B,
// C, so the expected list is built C first to match newest-first order.
TEST(DisplayStore, TierFilter) {
  struct Case {
    std::string min_tier;
    bool a, b, c;  // which tiers are kept
  };
  // For "b", tier C is dropped and symbols() gives {"B", "A"}.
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

// A row under the minimum tier is refused before any output: not one byte is written, and no write
// call is counted either.
TEST(DisplayStore, FilteredRowWritesNothing) {
  Store store(with_display(10, "A"));
  store.display.add_alert(sample_row("LOW", QualityTier::B));
  EXPECT_TRUE(store.display.alerts().empty());
  EXPECT_EQ(store.out.text(), "");
  EXPECT_EQ(store.out.writes(), 0u);
}

// The bell needs all three: audio on, tier A, and the row passing the filter; tier B and C rows
// never ring, even with the loosest filter "C".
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
      // Two writes and two flushes: one for the bell byte alone, one for the frame.
      EXPECT_EQ(store.out.writes(), 2u);
      EXPECT_EQ(store.out.flushes(), 2u);
    }
  }
}

// Rows are stored newest first, so rows[0] is the second AAPL, rows[1] is MSFT and rows[2] is the
// first AAPL, the one carrying its own sentiment, time and keyword.
TEST(DisplayStore, ApplyNewsMarksEveryRowOfTheSymbol) {
  Store store(with_display(10));
  row::AlertRow old = sample_row("AAPL");
  old.news_sentiment = 0.8f;
  old.latest_news_ts = "2024-03-08T13:00:00+00:00";
  old.breaking_news_keywords = {"OLD"};
  store.display.add_alert(old);
  store.display.add_alert(sample_row("MSFT"));
  store.display.add_alert(sample_row("AAPL"));
  // Emptying the output here lets the write count below cover only what apply_news draws.
  store.out.clear();

  // Arguments are symbol, headline, time, keywords and sentiment; here the time and the sentiment
  // are absent.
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
  // rows[0] had no sentiment of its own, so it stays absent.
  EXPECT_EQ(rows[0].news_sentiment(), std::nullopt);
  EXPECT_FALSE(rows[1].has_breaking_news());
  EXPECT_EQ(rows[1].news_headline(), std::nullopt);

  // A second news replaces each field it gives: an empty keyword list clears the keywords, and a
  // present sentiment overrides the kept 0.8.
  store.display.apply_news("AAPL", "Breaking news available", "2024-03-08T14:00:00.250+00:00", {}, -0.25f);
  EXPECT_EQ(rows[2].news_headline(), "Breaking news available");
  EXPECT_EQ(rows[2].latest_news_ts(), "2024-03-08T14:00:00.250+00:00");
  EXPECT_TRUE(rows[2].breaking_news_keywords().empty());
  EXPECT_EQ(rows[2].news_sentiment(), -0.25f);
}

// A symbol must equal the stored one byte for byte: another case, a trailing space, a prefix,
// another symbol or the empty string each match no row, and a news matching nothing writes no
// redraw.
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

// News reaches only rows stored when it is applied, so the newer AAPL at index 0 arrives unmarked
// while the older one at index 1 is marked.
TEST(DisplayStore, NewsMarksOnlyRowsStoredAtThatMoment) {
  Store store(with_display(10));
  store.display.add_alert(sample_row("AAPL"));
  store.display.apply_news("AAPL", "News", std::nullopt, {"X"}, std::nullopt);
  store.display.add_alert(sample_row("AAPL"));
  EXPECT_FALSE(store.display.alerts()[0].has_breaking_news());
  EXPECT_TRUE(store.display.alerts()[1].has_breaking_news());
}

// A text the table draws whole cannot be cut without changing the table:
// such an alert is refused, and the log says why.
TEST(DisplayStore, AlertWithATextDrawnWholeOverTheBoundIsDroppedAndLogged) {
  testing::CapturedLog log;
  Store store(with_display(10));
  // A symbol of exactly kWholeCellMaxBytes bytes sits at the bound, so it is stored whole.
  row::AlertRow at_bound = sample_row(std::string(row::kWholeCellMaxBytes, 'S'), QualityTier::A);
  store.display.add_alert(at_bound);
  ASSERT_EQ(store.display.alerts().size(), 1u);
  EXPECT_EQ(store.display.alerts()[0].row().symbol, at_bound.symbol);

  store.out.clear();
  row::AlertRow over = sample_row("AAPL", QualityTier::A);
  // 16 << 20 is 16777216 bytes, the length the logged message reports; float_display is drawn
  // whole, so a value over the bound makes the row refused rather than cut.
  over.float_display = std::string(std::size_t{16} << 20, 'f');
  store.display.add_alert(over);
  // Still only the row at the bound: the oversized row was not stored.
  EXPECT_EQ(store.display.alerts().size(), 1u);
  // No bell and no redraw.
  EXPECT_EQ(store.out.writes(), 0u);
  EXPECT_TRUE(
      log.has("WARN Alert dropped: its float_display is 16777216 bytes long, more than the 256 a table cell "
              "holds"))
      << testing::describe_lines(log.lines());
}

// Bytes in use on the heap, large blocks included.
std::int64_t heap_in_use() {
  // Adds bytes in use in ordinary chunks (uordblks) to bytes in mmap'd blocks (hblkhd), since
  // glibc serves multi-megabyte strings by mmap and uordblks alone would miss them.
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// A thousand AAPL rows receive the same 4 MiB headline twice; if each row kept its own copy that
// would be about 4 GB, so staying under three headline sizes (about 12 MiB) requires one shared
// copy and the release of the first news when the second replaces it.
TEST(DisplayStore, OneNewsIsKeptOnceForAllTheRowsItMarks) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Under a sanitizer the allocations go through the sanitizer's allocator, so mallinfo2 figures
  // would not reflect them.
  GTEST_SKIP() << "the sanitizer's allocator is not the one mallinfo2 counts";
#endif
  Store store(with_display(1000));
  for (int i = 0; i < 1000; ++i) store.display.add_alert(sample_row("AAPL"));
  // 4 << 20 gives 4194304 bytes of 'h'; it is allocated before the first measurement, so its own
  // size is not counted as growth.
  const std::string headline(std::size_t{4} << 20, 'h');
  const std::int64_t before = heap_in_use();
  store.display.apply_news("AAPL", headline, std::nullopt, {"EARNINGS"}, std::nullopt);
  // The second news replaces the first everywhere, which then goes.
  store.display.apply_news("AAPL", headline, std::nullopt, {"EARNINGS"}, std::nullopt);
  const std::int64_t grown = heap_in_use() - before;
  // The size of one headline, whatever the number of rows.
  EXPECT_LT(grown, 3 * static_cast<std::int64_t>(headline.size())) << grown << " bytes";
  // Of which only what the table can draw is kept.
  EXPECT_EQ(store.display.alerts()[999].news_headline(), headline.substr(0, display::kHeadlineCharsRead));
}

// Texts of the test's rows, each a few megabytes.
std::string megabytes(std::size_t count, char c) { return std::string(count << 20, c); }

// One row of a hostile feed: every text a few megabytes, in turn.
row::AlertRow hostile_row(int n) {
  // The text field is chosen by n % 12, its length is 2 + n % 3 MiB and its letter is 'a' + n %
  // 26; for n = 13 that sets sector to 3 MiB of 'n'.
  row::AlertRow row = sample_row("H" + std::to_string(n));
  const std::string text = megabytes(2 + n % 3, static_cast<char>('a' + n % 26));
  switch (n % 12) {
    case 0: row.company_name = text; break;
    case 1: row.sector = text; break;
    case 2: row.industry = text; break;
    case 3: row.data_source = text; break;
    case 4:
      // The news texts are set together with has_breaking_news so that the row is flagged as
      // carrying news.
      row.has_breaking_news = true;
      row.news_headline = text;
      break;
    case 5:
      row.has_breaking_news = true;
      // Two copies of one multi-megabyte keyword.
      row.breaking_news_keywords = {text, text};
      break;
    case 6: row.details = text; break;
    case 7: row.alert_type_display = text; break;
    case 8: row.market_cap_display = text; break;
    case 9: row.reasoning = {text}; break;
    case 10: row.latest_news_ts = text; break;
    default: row.session_volume_display = text; break;
  }
  return row;
}

// The bound the README states for one stored alert: its record and what
// the table can draw of its texts, news included.
constexpr std::int64_t kStoredAlertBound = 8 * 1024;

// A thousand rows, each with one text of 2 to 4 MiB, must together grow the heap by less than 1000
// × 8 KiB, 8192000 bytes, which holds only if the store keeps a bounded prefix of each text
// instead of the whole.
TEST(DisplayStore, AlertsWithMegabytesOfTextKeepWhatTheTableDraws) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator is not the one mallinfo2 counts";
#endif
  // Measured outside the store's scope, so the store's reservation of 1000 entries counts toward
  // the growth as well.
  const std::int64_t before = heap_in_use();
  {
    Store store(with_display(1000));
    for (int i = 0; i < 1000; ++i) {
      store.display.add_alert(hostile_row(i));
      store.out.clear();  // the test's terminal keeps no more than a frame
    }
    ASSERT_EQ(store.display.alerts().size(), 1000u);
    const std::int64_t grown = heap_in_use() - before;
    // Whole, the rows would hold three gigabytes.
    EXPECT_LT(grown, 1000 * kStoredAlertBound) << grown << " bytes";
    // Prints the measured figure for inspection; the assertion above is the check.
    std::printf("1000 alerts of 2-4 MB texts each: %lld bytes held\n", static_cast<long long>(grown));
  }
}

TEST(DisplayStore, AStoredAlertHoldsAtMostItsBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator is not the one mallinfo2 counts";
#endif
  // Every text just over what the table draws of it, in four-byte
  // characters, those drawn whole at their bound: the most a row keeps.
  const auto wide = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\xf0\x9f\x99\x82";
    return text;
  };
  row::AlertRow row = sample_row();
  // The four texts drawn whole are set to exactly kWholeCellMaxBytes, the largest accepted, since
  // one byte more gets the row refused as the earlier test shows.
  row.volume_display = std::string(row::kWholeCellMaxBytes, 'v');
  row.tier_display = std::string(row::kWholeCellMaxBytes, 't');
  row.country = std::string(row::kWholeCellMaxBytes, 'c');
  row.float_display = std::string(row::kWholeCellMaxBytes, 'f');
  row.company_name = wide(200);
  row.sector = wide(200);
  row.industry = wide(200);
  row.data_source = wide(200);
  row.news_headline = wide(200);
  // kNewsBytesRead empty keywords followed by one 800-byte keyword.
  std::vector<std::string> keywords(display::kNewsBytesRead, "");
  keywords.push_back(wide(200));
  row.breaking_news_keywords = keywords;
  row.has_breaking_news = true;
  // Symbols of 256 bytes, each its own.
  const auto symbol = [](int n) { return std::string(row::kWholeCellMaxBytes - 8, 's') + fmt::format("{:08}", n); };

  const std::int64_t before = heap_in_use();
  {
    Store store(with_display(1000));
    for (int i = 0; i < 1000; ++i) {
      row.symbol = symbol(i);
      // The same row is added each time, with only its symbol changed.
      store.display.add_alert(row);
      store.out.clear();
    }
    const std::int64_t with_own_news = heap_in_use() - before;
    EXPECT_LT(with_own_news, 1000 * kStoredAlertBound) << with_own_news << " bytes";
    // Then news of its own for each row, as large as it can be kept.
    for (int i = 0; i < 1000; ++i) {
      // Each call targets a single row, with a headline as long as the others, a time with nine
      // fractional digits, the same keyword list and a sentiment, so that each row ends up holding
      // its own copy of the news.
      store.display.apply_news(symbol(i), wide(200), "2024-03-08T14:00:00.123456789+00:00", keywords, 0.5f);
      store.out.clear();
    }
    const std::int64_t with_applied_news = heap_in_use() - before;
    // The same bound must still hold after every row has had its news replaced.
    EXPECT_LT(with_applied_news, 1000 * kStoredAlertBound) << with_applied_news << " bytes";
    std::printf("1000 alerts of the largest kept texts: %lld bytes held, %lld with news applied to each\n",
                static_cast<long long>(with_own_news), static_cast<long long>(with_applied_news));
  }
}

}  // namespace
}  // namespace quorvane::display
