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

#include "bench/allocation_count.hpp"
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

constexpr std::size_t kMessages = 200000;
constexpr std::size_t kFramesPerWrite = 256;

// An alert as the service sends it, every field given (1.3 KB).
const std::string& alert_message() {
  static const std::string text =
      R"j({"type":"Alert","data":{"timestamp":"2024-03-05T14:30:12.345678Z","bar_timestamp":"2024-03-05T14:30:00Z",)j"
      R"j("symbol":"NVDA","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break",)j"
      R"j("price":875.42,"move_amount":12.37,"move_percent":1.43,"volume":48213577,"volume_display":"48.2M",)j"
      R"j("volume_ratio":2.84,"tier":"A","tier_display":"A","details":"Lvl: $872.10","country":"US",)j"
      R"j("float_display":"2.5B(1%)","float_shares":2460000000,"short_percent":1.12,"reverse_split_date":null,)j"
      R"j("market_cap_display":"$2190.0B","company_name":"NVIDIA Corporation","sector":"Technology",)j"
      R"j("industry":"Semiconductors","data_source":"polygon","recommendation":"TAKE","confidence_score":0.87,)j"
      R"j("historical_win_rate":0.642,"sample_size":318,"reasoning":["Third clean break of the high of day",)j"
      R"j("Volume 2.8x the 20-day average","Sector strength: semiconductors +1.9%"],"reversal_signals":[],)j"
      R"j("breaking_news_keywords":["earnings","guidance"],"has_breaking_news":true,"news_sentiment":0.62,)j"
      R"j("latest_news_ts":"2024-03-05T14:12:00+00:00","news_headline":"NVIDIA raises full-year guidance on )j"
      R"j(data-center demand","subscription_type":"premium","break_count":3,"acceleration_ratio":1.76,)j"
      R"j("break_velocity":0.42,"move_from_close":3.95,"session_volume":61834211,"session_volume_display":"61.8M",)j"
      R"j("vwap_distance_pct":0.91}})j";
  return text;
}

const std::string& status_message() {
  static const std::string text = R"({"type":"Status","data":{"connected":true}})";
  return text;
}

// A server's text frame (unmasked) carrying `payload`.
std::string text_frame(const std::string& payload) {
  std::string frame;
  frame += static_cast<char>(0x81);
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += static_cast<char>(126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  return frame + payload;
}

// Accepts one client per iteration, upgrades it, writes `count` copies of
// the frame in large writes, then a close frame (1000), and waits for the
// client to go.
class FrameSender {
 public:
  FrameSender() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) { use(alert_message()); }

  void use(const std::string& message) {
    const std::string frame = text_frame(message);
    chunk_.clear();
    for (std::size_t i = 0; i < kFramesPerWrite; ++i) chunk_ += frame;
    frame_size_ = frame.size();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/alerts"; }

  std::thread serve_one(std::size_t count) {
    return std::thread([this, count] {
      tcp::socket socket = acceptor_.accept();
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept();
      for (std::size_t sent = 0; sent < count;) {
        const std::size_t frames = std::min(kFramesPerWrite, count - sent);
        asio::write(ws.next_layer(), asio::buffer(chunk_.data(), frames * frame_size_));
        sent += frames;
      }
      static constexpr std::uint8_t kClose[] = {0x88, 0x02, 0x03, 0xe8};
      boost::system::error_code error;
      asio::write(ws.next_layer(), asio::buffer(kClose), error);
      // The client closes after the server has (RFC 6455 7.1.1).
      ws.next_layer().shutdown(tcp::socket::shutdown_send, error);
      char sink[4096];
      while (!error) ws.next_layer().read_some(asio::buffer(sink), error);
    });
  }

 private:
  asio::io_context context_;
  tcp::acceptor acceptor_;
  std::string chunk_;
  std::size_t frame_size_ = 0;
};

FrameSender& sender() {
  static FrameSender instance;
  return instance;
}

void report(benchmark::State& state, std::size_t allocations_before) {
  const auto messages = static_cast<double>(state.iterations() * kMessages);
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  state.counters["allocs/msg"] = static_cast<double>(bench::g_allocations.load() - allocations_before) / messages;
}

// Counts the events that reach the channel's receiving side (the
// connection's own Connected included), the way the main loop takes them:
// arm the waker, take one event, sleep on the waker only when the channel
// is empty.
asio::awaitable<std::size_t> drain(consumer::EventReceiver& events, std::size_t wanted) {
  driver::Waker waker(co_await asio::this_coro::executor);
  events.set_ready_callback(waker.remote());
  std::size_t received = 0;
  while (received < wanted) {
    waker.arm();
    auto next = events.try_receive();
    if (next.item) {
      if (!std::holds_alternative<consumer::ConsumerEvent::Disconnected>(next.item->payload)) ++received;
      continue;
    }
    if (next.status == async::TryReceived<consumer::ConsumerEvent>::Status::Ended) break;
    co_await waker.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
  events.set_ready_callback({});
  co_return received;
}

asio::awaitable<void> run_consumer(ws::WsConsumer& consumer, consumer::EventSender tx, async::ShutdownReceiver rx) {
  co_await consumer.run(std::move(tx), std::move(rx));
}

// `threads` 0: one per processor, as the program's run time has.
void WsConsumerReceive(benchmark::State& state, const std::string& message, std::size_t threads) {
  const std::size_t allocations_before = bench::g_allocations.load();
  asio::thread_pool pool(threads == 0 ? driver::Runtime::default_worker_count() : threads);
  sender().use(message);
  for (auto _ : state) {
    std::thread serving = sender().serve_one(kMessages);
    auto [tx, rx] = consumer::make_alert_channel();
    auto [stop, watch] = async::make_shutdown_signal();
    ws::WsConsumer consumer(sender().url());
    async::TaskHandle<void> task =
        async::spawn(pool.get_executor(), "consumer", run_consumer(consumer, std::move(tx), watch));
    asio::io_context main_thread(1);
    auto counted = asio::co_spawn(main_thread, drain(rx, kMessages + 1), asio::use_future);
    main_thread.run();
    stop.send(true);
    while (!task.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    serving.join();
    if (counted.get() != kMessages + 1) state.SkipWithError("messages were lost");
  }
  report(state, allocations_before);
}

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
