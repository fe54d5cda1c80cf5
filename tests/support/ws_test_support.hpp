#pragma once
// The WebSocket consumer against the test peer: a consumer task with the
// test's certificates, a short pause and the program's connection times
// unless a test shortens them.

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

// The consumer for `url`, trusting `roots` (PEM) for wss.
inline ConsumerMaker ws_consumer(std::string url, std::optional<std::string> roots = std::nullopt,
                                 std::chrono::nanoseconds pause = kTestPause, ws::ConnectionTimes times = {}) {
  ws::WsConsumerOptions options;
  options.reconnect_pause = pause;
  options.trusted_roots = std::move(roots);
  options.times = times;
  return [url = std::move(url), options]() -> boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> {
    co_return consumer::ConsumerPtr(std::make_unique<ws::WsConsumer>(url, options));
  };
}

// That consumer's task, started.
inline std::unique_ptr<ConsumerRun> start_ws_consumer(std::string url, std::optional<std::string> roots = std::nullopt,
                                                      std::chrono::nanoseconds pause = kTestPause,
                                                      ws::ConnectionTimes times = {}) {
  return std::make_unique<ConsumerRun>(ws_consumer(std::move(url), std::move(roots), pause, times));
}

}  // namespace quorvane::testing
