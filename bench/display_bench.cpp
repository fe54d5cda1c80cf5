// The cost of a redraw: three alerts in standard mode, a hundred in compact
// mode, and adding an alert to a full store of 1000 (which redraws too).
// Every operator new is counted, so "allocs/op" shows that a warm redraw
// allocates nothing.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/allocation_count.hpp"
#include "src/cli/settings.hpp"
#include "src/display/alert_display.hpp"
#include "tests/support/display_rows.hpp"

namespace quorvane {
namespace {

// Takes the frame like a terminal would, keeping nothing.
class NullOutput final : public terminal::Output {
 public:
  bool write(std::string_view bytes) override {
    bytes_ += bytes.size();
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
  bool flush() override { return true; }

 private:
  std::size_t bytes_ = 0;
};

// Rows as the feed sends them: every column filled, some with news, a few
// with long texts that get cut.
std::vector<row::AlertRow> realistic_rows(std::size_t count) {
  static constexpr std::array<const char*, 8> kSymbols = {"AAPL", "TSLA", "NVDA", "AMD", "SOFI", "PLTR", "MARA", "GME"};
  static constexpr std::array<const char*, 4> kCompanies = {
      "Apple Inc.", "Tesla, Inc.", "Advanced Micro Devices, Incorporated", "Marathon Digital Holdings Inc."};
  std::vector<row::AlertRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    row::AlertRow row = testing::sample_row(kSymbols[i % kSymbols.size()], QualityTier::Value(i % 3));
    row.alert_type = AlertType::Value(i % AlertType::kCount);
    row.alert_type_code = U"HLVTBSMOFRD"[i % AlertType::kCount];
    row.price = 3.17 + 11.3 * static_cast<double>(i);
    row.move_percent = (i % 2 ? -1.0 : 1.0) * 0.37 * static_cast<double>(i % 40);
    row.volume_display = i % 5 ? "12.4M" : "987.1K";
    row.volume_ratio = 0.8 + 37.9 * static_cast<double>(i % 30);
    row.company_name = kCompanies[i % kCompanies.size()];
    if (i % 4 == 0) row.reverse_split_date = testing::utc_date(2, 14);
    if (i % 3 == 0) {
      row.has_breaking_news = true;
      row.breaking_news_keywords = {"EARNINGS", "GUIDANCE"};
      row.news_headline = "Company raises full-year guidance after record quarter on strong demand for its products";
      row.news_sentiment = 0.82f;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

display::DisplaySettings display_config(std::size_t lines, config::DisplayMode mode, std::size_t max_alerts = 1000) {
  config::Config config;
  config.display.display_lines = lines;
  config.display.display_mode = mode;
  config.display.max_alerts = max_alerts;
  config.display.audio_alerts = false;
  return cli::display_settings(config);
}

void report_allocations(benchmark::State& state, std::size_t allocations) {
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void render_benchmark(benchmark::State& state, std::size_t rows, std::size_t lines, config::DisplayMode mode) {
  NullOutput out, err;
  display::AlertDisplay display(display_config(lines, mode), out, err);
  for (row::AlertRow& row : realistic_rows(rows)) display.add_alert(std::move(row));
  display.render();  // warm: the frame buffer has its size now
  const std::size_t before = bench::g_allocations.load();
  for (auto _ : state) display.render();
  report_allocations(state, bench::g_allocations.load() - before);
}

void BM_RenderStandardThree(benchmark::State& state) { render_benchmark(state, 3, 3, config::DisplayMode::Standard); }
BENCHMARK(BM_RenderStandardThree);

void BM_RenderCompactHundred(benchmark::State& state) {
  render_benchmark(state, 100, 100, config::DisplayMode::Compact);
}
BENCHMARK(BM_RenderCompactHundred);

// A full store: each added row pushes the oldest out, then the table
// (3 alerts, standard mode) is redrawn. The rows handed in are built
// beforehand, outside the timing and the allocation count.
void BM_AddAlertFullStore(benchmark::State& state) {
  NullOutput out, err;
  display::AlertDisplay display(display_config(3, config::DisplayMode::Standard, 1000), out, err);
  const std::vector<row::AlertRow> templates = realistic_rows(1000);
  for (const row::AlertRow& row : templates) display.add_alert(row);
  std::vector<row::AlertRow> pending = templates;
  std::size_t next = 0;
  std::size_t allocations = 0;
  for (auto _ : state) {
    if (next == pending.size()) {
      state.PauseTiming();
      pending = templates;
      next = 0;
      state.ResumeTiming();
    }
    const std::size_t before = bench::g_allocations.load();
    display.add_alert(std::move(pending[next++]));
    allocations += bench::g_allocations.load() - before;
  }
  report_allocations(state, allocations);
}
BENCHMARK(BM_AddAlertFullStore);

}  // namespace
}  // namespace quorvane
