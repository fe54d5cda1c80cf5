#pragma once
// The WebSocket consumer against the test peer: a consumer task with the
// test's certificates and a short pause.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/consumer_test_support.hpp"
#include "tests/support/ws_peer.hpp"
#include "tests/support/ws_script.hpp"
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

namespace quorvane::testing {

// A short pause, so reconnections show within a test.
inline constexpr std::chrono::milliseconds kTestPause{100};

inline boost::asio::awaitable<void> run_ws_consumer(std::string url, ws::WsConsumerOptions options,
                                                    consumer::EventSender tx, async::ShutdownReceiver rx) {
  ws::WsConsumer consumer(std::move(url), std::move(options));
  co_await consumer.run(std::move(tx), std::move(rx));
}

// The consumer task for `url`, trusting `roots` (PEM) for wss.
inline std::unique_ptr<ConsumerRun> start_ws_consumer(std::string url, std::optional<std::string> roots = std::nullopt,
                                                      std::chrono::nanoseconds pause = kTestPause) {
  ws::WsConsumerOptions options;
  options.reconnect_pause = pause;
  options.trusted_roots = std::move(roots);
  return std::make_unique<ConsumerRun>(
      [url = std::move(url), options](consumer::EventSender tx, async::ShutdownReceiver rx) {
        return run_ws_consumer(url, options, std::move(tx), std::move(rx));
      });
}

}  // namespace quorvane::testing
