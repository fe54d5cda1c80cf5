// Receiving alerts over QUIC, beside the WebSocket path in the same run:
// the same messages, the same drain of the alert channel the way the main
// loop takes events.
//
// - QuicConsumer/alerts: the program's QUIC client as the driver runs it
//   (a task on a strand of a pool of one thread per processor), 200000
//   alerts per iteration, one unidirectional stream each, from a minimal
//   QUIC sender in a process of its own writing them back to back
//   (bench/quic_burst_server.hpp).
// - WsConsumer/alerts: the WebSocket client on the same alerts
//   (bench/receive_bench_support.hpp), for the ratio.
// - QuicSoak: 1,000,000 alerts on one connection; "rss_bytes/msg" is the
//   growth of the process's resident memory per message after the first
//   10000 (the sender's memory is its own process's), "streams_closed"
//   the service's streams that the transport released, which must be all
//   of them: a stream kept until the connection ends is memory that grows
//   all day.
//
// "allocs/msg" counts every operator new of the run, all threads together,
// per message.

#include <unistd.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "bench/receive_bench_support.hpp"
#include "tests/support/peer_process.hpp"
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using bench::alert_message;
using bench::drain;
using bench::kMessages;
using bench::report;
using bench::WsConsumerReceive;

constexpr std::size_t kSoakMessages = 1'000'000;
constexpr std::size_t kSoakWarmUp = 10'000;

// The sender's process, whose every connection gets `count` copies of the
// benchmark's alert, with throw-away certificates.
class BurstPeer {
 public:
  explicit BurstPeer(std::size_t count)
      : sender_(
            [this, count](const testing::TempDir&) {
              return std::vector<std::string>{QUORVANE_QUIC_BURST_SENDER, certificates_.path("server.pem"),
                                              certificates_.path("server.key"), std::to_string(count)};
            },
            "QUIC burst sender") {}
  std::string url() const { return "quic://127.0.0.1:" + std::to_string(sender_.port()); }
  std::string roots() const { return certificates_.pem("ca.pem"); }

 private:
  testing::TestCertificates certificates_;
  testing::PeerProcess sender_;
};

// One connection of the consumer task on `pool`, its events drained on
// this thread part by part; `between` runs after each part. `stats` gets
// the connection's counts.
template <class Between>
std::size_t receive(asio::thread_pool& pool, BurstPeer& peer, const std::vector<std::size_t>& parts, Between between,
                    quic::ConnectionStats* stats = nullptr) {
  auto [tx, rx] = consumer::make_alert_channel();
  auto [stop, watch] = async::make_shutdown_signal();
  std::mutex stats_mutex;
  quic::QuicConsumerOptions options;
  options.trusted_roots = peer.roots();
  options.on_connection_end = [&](const quic::ConnectionStats& counted) {
    std::lock_guard lock(stats_mutex);
    if (stats) *stats = counted;
  };
  auto consumer = std::make_unique<quic::QuicConsumer>(peer.url(), std::nullopt, options);
  async::TaskHandle<AppResult<void>> task =
      async::spawn(pool.get_executor(), "consumer", consumer->run(std::move(tx), watch));
  std::size_t received = 0;
  for (const std::size_t part : parts) {
    asio::io_context main_thread(1);
    auto counted = asio::co_spawn(main_thread, drain(rx, part), asio::use_future);
    main_thread.run();
    received += counted.get();
    between();
  }
  stop.send(true);
  rx.close();
  while (!task.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::lock_guard lock(stats_mutex);
  return received;
}

void QuicConsumerReceive(benchmark::State& state) {
  const std::size_t allocations_before = bench::g_allocations.load();
  static BurstPeer peer(kMessages);
  asio::thread_pool pool(driver::Runtime::default_worker_count());
  for (auto _ : state) {
    if (receive(pool, peer, {kMessages + 1}, [] {}) != kMessages + 1) state.SkipWithError("messages were lost");
  }
  report(state, allocations_before);
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void QuicSoak(benchmark::State& state) {
  BurstPeer peer(kSoakMessages);
  asio::thread_pool pool(driver::Runtime::default_worker_count());
  double per_message = 0;
  quic::ConnectionStats stats;
  for (auto _ : state) {
    std::vector<std::size_t> marks;
    const std::size_t received = receive(
        pool, peer, {kSoakWarmUp + 1, kSoakMessages - kSoakWarmUp}, [&] { marks.push_back(resident_bytes()); }, &stats);
    if (received != kSoakMessages + 1) state.SkipWithError("messages were lost");
    if (stats.uni_streams_closed != kSoakMessages) state.SkipWithError("streams were left open");
    per_message = (static_cast<double>(marks[1]) - static_cast<double>(marks[0])) /
                  static_cast<double>(kSoakMessages - kSoakWarmUp);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSoakMessages));
  state.counters["rss_bytes/msg"] = per_message;
  state.counters["streams_closed"] = static_cast<double>(stats.uni_streams_closed);
}

BENCHMARK(QuicConsumerReceive)
    ->Name("QuicConsumer/alerts")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(WsConsumerReceive, alerts, alert_message(), 0)
    ->Name("WsConsumer/alerts")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(QuicSoak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace quorvane
