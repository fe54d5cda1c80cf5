// The feed decoder on realistic messages (an alert with all 44 fields, a
// news context), beside Boost.JSON's untyped parse of the same bytes into a
// boost::json::value, a fresh call per message.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace {

// An empty read, from a missing or empty file, ends the process with status 1, so no benchmark
// ever measures empty input.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QUORVANE_FIXTURES) + "/feed/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty()) {
    std::cerr << "missing fixture " << name << "\n";
    std::exit(1);
  }
  return text.str();
}

const std::string& alert_message() {
  // The file is read once, on the first call, and every later benchmark reuses the same text.
  static const std::string text = fixture("alert_message.json");
  return text;
}

const std::string& news_message() {
  static const std::string text = fixture("news_message.json");
  return text;
}

// The alert with "data" before "type": the row is read from buffered
// content.
const std::string& alert_data_first() {
  static const std::string text = [] {
    const std::string& type_first = alert_message();
    // The member from ",\"data\":" up to the last "}" is moved ahead of the members before it:
    // {"type":"alert","data":{…}} becomes {"data":{…},"type":"alert"}. This relies on "data" being
    // the last member.
    const std::size_t comma = type_first.find(",\"data\":");
    return "{" + type_first.substr(comma + 1, type_first.rfind('}') - comma - 1) + "," +
           type_first.substr(1, comma - 1) + "}";
  }();
  return text;
}

void count(benchmark::State& state, const std::string& text) {
  // Each iteration handles the whole text once, so the bytes processed are the iteration count
  // times its size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // A fresh decode per iteration, so any allocation and set-up of the decoder fall inside the
    // timing.
    auto message = quorvane::feed::ServerMessage::from_json(text);
    if (!message.ok()) state.SkipWithError(message.error().message.c_str());
    benchmark::DoNotOptimize(message);
  }
  count(state, text);
}

void boost_parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // The untyped parse of the same bytes is the yardstick that the typed decoder is compared
    // against.
    boost::json::value value = boost::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  count(state, text);
}

void BM_ServerMessage_Alert(benchmark::State& state) { decode(state, alert_message()); }
void BM_ServerMessage_AlertDataFirst(benchmark::State& state) { decode(state, alert_data_first()); }
void BM_ServerMessage_News(benchmark::State& state) { decode(state, news_message()); }
void BM_BoostJsonParse_Alert(benchmark::State& state) { boost_parse(state, alert_message()); }
void BM_BoostJsonParse_News(benchmark::State& state) { boost_parse(state, news_message()); }

BENCHMARK(BM_ServerMessage_Alert);
BENCHMARK(BM_BoostJsonParse_Alert);
BENCHMARK(BM_ServerMessage_AlertDataFirst);
BENCHMARK(BM_ServerMessage_News);
BENCHMARK(BM_BoostJsonParse_News);

}  // namespace
