// Receiving alerts over WebSocket, 200000 per iteration, from a sender that
// writes pre-encoded frames straight to the socket after the handshake (a
// send per message would be the limit, not the client).
//
// - WsConsumer/alerts: the program's client as the driver runs it (a task
//   on a strand of a pool of one thread per processor, or of two threads as
//   on CI), decoding every frame and handing each alert to the alert
//   channel, drained on this thread the way the main loop takes events.
// - WsConsumer/status: the same with a status message of 41 bytes in every
//   frame: the client's own cost, next to nothing of it decoding.
// - Decode: the feed decoder alone on the same alert, from memory.
// - SenderAlone: the raw bytes read 64 KB at a time and thrown away: what
//   the sender can deliver, well above every client.
// - BlockingDiscard: a minimal client on Beast's blocking read that only
//   reads and discards the stream: the yardstick.
// - AsyncDiscard: Beast's async_read in a coroutine on one thread, only
//   discarding, on Beast's own TCP stream and on the client's stream with
//   its read-ahead layer.
//
// "allocs/msg" counts every operator new of the run, all threads together,
// per message.

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "bench/receive_bench_support.hpp"
#include "src/driver/runtime.hpp"
#include "src/driver/waker.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/async/task.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

using bench::alert_message;
using bench::drain;
using bench::kMessages;
using bench::report;
using bench::sender;
using bench::status_message;
using bench::WsConsumerReceive;

// Connects `ws` to the sender and upgrades, blocking.
void connect_blocking(websocket::stream<tcp::socket>& ws) {
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), sender().port()});
  ws.handshake("127.0.0.1", "/alerts");
}

void Decode(benchmark::State& state) {
  const std::size_t allocations_before = bench::g_allocations.load();
  for (auto _ : state) {
    for (std::size_t i = 0; i < kMessages; ++i) {
      auto message = feed::ServerMessage::from_json(alert_message());
      benchmark::DoNotOptimize(message);
    }
  }
  report(state, allocations_before);
}

void BlockingDiscard(benchmark::State& state) {
  const std::size_t allocations_before = bench::g_allocations.load();
  sender().use(alert_message());
  for (auto _ : state) {
    std::thread serving = sender().serve_one(kMessages);
    asio::io_context context;
    websocket::stream<tcp::socket> ws(context);
    connect_blocking(ws);
    beast::flat_buffer buffer;
    std::size_t messages = 0;
    boost::system::error_code error;
    while (!error) {
      ws.read(buffer, error);
      if (!error) ++messages;
      buffer.clear();
    }
    serving.join();
    if (messages != kMessages) state.SkipWithError("messages were lost");
  }
  report(state, allocations_before);
}

void SenderAlone(benchmark::State& state) {
  const std::size_t allocations_before = bench::g_allocations.load();
  sender().use(alert_message());
  for (auto _ : state) {
    std::thread serving = sender().serve_one(kMessages);
    asio::io_context context;
    websocket::stream<tcp::socket> ws(context);
    connect_blocking(ws);
    std::vector<char> chunk(64 * 1024);
    std::size_t bytes = 0;
    boost::system::error_code error;
    while (!error) bytes += ws.next_layer().read_some(asio::buffer(chunk), error);
    ws.next_layer().close(error);
    serving.join();
    if (bytes < kMessages * alert_message().size()) state.SkipWithError("bytes were lost");
  }
  report(state, allocations_before);
}

template <class Stream>
Stream discarding_stream(const asio::any_io_executor& executor) {
  if constexpr (std::is_same_v<Stream, ws::PlainStream>) {
    return Stream(ws::connection_executor(executor));
  } else {
    return Stream(executor);
  }
}

template <class Stream>
asio::awaitable<std::size_t> async_discard(std::uint16_t port) {
  Stream ws = discarding_stream<Stream>(co_await asio::this_coro::executor);
  co_await beast::get_lowest_layer(ws).async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                                     asio::use_awaitable);
  co_await ws.async_handshake("127.0.0.1", "/alerts", asio::use_awaitable);
  beast::flat_buffer buffer;
  std::size_t messages = 0;
  for (;;) {
    auto [error, size] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)size;
    if (error) break;
    ++messages;
    buffer.clear();
  }
  co_return messages;
}

template <class Stream>
void AsyncDiscard(benchmark::State& state) {
  const std::size_t allocations_before = bench::g_allocations.load();
  sender().use(alert_message());
  for (auto _ : state) {
    std::thread serving = sender().serve_one(kMessages);
    asio::io_context context(1);
    auto done = asio::co_spawn(context, async_discard<Stream>(sender().port()), asio::use_future);
    context.run();
    serving.join();
    if (done.get() != kMessages) state.SkipWithError("messages were lost");
  }
  report(state, allocations_before);
}

#define QUORVANE_RECEIVE_BENCHMARK(...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)

QUORVANE_RECEIVE_BENCHMARK(WsConsumerReceive, alerts_pool_per_processor, alert_message(), 0);
QUORVANE_RECEIVE_BENCHMARK(WsConsumerReceive, alerts_pool_of_2, alert_message(), 2);
QUORVANE_RECEIVE_BENCHMARK(WsConsumerReceive, alerts_pool_of_1, alert_message(), 1);
QUORVANE_RECEIVE_BENCHMARK(WsConsumerReceive, status_pool_per_processor, status_message(), 0);
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SenderAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BlockingDiscard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_TEMPLATE(AsyncDiscard, websocket::stream<beast::tcp_stream>)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_TEMPLATE(AsyncDiscard, ws::PlainStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace quorvane
