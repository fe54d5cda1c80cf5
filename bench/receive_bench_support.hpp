#pragma once
// What the receive benchmarks share: the messages, the WebSocket sender,
// the main loop's way of draining the alert channel, and the WebSocket
// client's own figure, so that another transport is measured beside it in
// the same run.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include "bench/allocation_count.hpp"
#include "bench/feed_samples.hpp"
#include "src/driver/runtime.hpp"
#include "src/driver/waker.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/async/task.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

namespace quorvane::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kMessages = 200000;
constexpr std::size_t kFramesPerWrite = 256;

// A server's text frame (unmasked) carrying `payload`.
inline std::string text_frame(const std::string& payload) {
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

inline FrameSender& sender() {
  static FrameSender instance;
  return instance;
}

inline void report(benchmark::State& state, std::size_t allocations_before) {
  const auto messages = static_cast<double>(state.iterations() * kMessages);
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  state.counters["allocs/msg"] = static_cast<double>(g_allocations.load() - allocations_before) / messages;
}

// Counts the events that reach the channel's receiving side (the
// connection's own Connected included), the way the main loop takes them:
// arm the waker, take one event, sleep on the waker only when the channel
// is empty.
inline asio::awaitable<std::size_t> drain(consumer::EventReceiver& events, std::size_t wanted) {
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

inline asio::awaitable<void> run_consumer(ws::WsConsumer& consumer, consumer::EventSender tx,
                                          async::ShutdownReceiver rx) {
  co_await consumer.run(std::move(tx), std::move(rx));
}

// `threads` 0: one per processor, as the program's run time has.
inline void WsConsumerReceive(benchmark::State& state, const std::string& message, std::size_t threads) {
  const std::size_t allocations_before = g_allocations.load();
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

}  // namespace quorvane::bench
