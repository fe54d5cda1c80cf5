// Decoding a realistic evaluated alert body (about 1.4 KB) beside
// Boost.JSON's parse of the same bytes, and converting the record into a
// display row.

#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "models/evaluated_alert.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace {

// The fixture is read once, on the first call, and shared by all three benchmarks. A missing or
// unreadable file gives an empty read, which ends the whole run with status 1 instead of timing
// the decode of nothing.
const std::string& sample_body() {
  static const std::string body = [] {
    std::ifstream file(QUORVANE_FIXTURES "/evaluated/hod_break.json", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (text.str().empty()) {
      std::cerr << "evaluated_bench: no sample body under " QUORVANE_FIXTURES "\n";
      std::exit(1);
    }
    return text.str();
  }();
  return body;
}

void BM_EvaluatedAlertFromJson(benchmark::State& state) {
  const std::string& body = sample_body();
  for (auto _ : state) {
    auto decoded = quorvane::EvaluatedAlert::from_json(body);
    // A failed decode marks the benchmark as skipped with the decoder's own error text.
    if (!decoded.ok()) state.SkipWithError(decoded.error().text().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  // Throughput is the body size times the iteration count, so both parsers are compared in bytes
  // per second on identical input.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EvaluatedAlertFromJson);

void BM_BoostJsonParse(benchmark::State& state) {
  const std::string& body = sample_body();
  for (auto _ : state) {
    boost::json::value value = boost::json::parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BoostJsonParse);

void BM_AlertRowFromEvaluated(benchmark::State& state) {
  // Decoding happens once, before timing starts, so the loop measures only the conversion into a
  // display row. Without a record there is nothing to convert, hence the early return.
  auto decoded = quorvane::EvaluatedAlert::from_json(sample_body());
  if (!decoded.ok()) {
    state.SkipWithError(decoded.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    quorvane::row::AlertRow row = quorvane::convert::from_evaluated(*decoded);
    benchmark::DoNotOptimize(row);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlertRowFromEvaluated);

}  // namespace
