#pragma once
// The QUIC consumer against the test peer: a consumer task trusting the
// test CA, with a short pause and short transport times.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/consumer_test_support.hpp"
#include "tests/support/quic_peer.hpp"
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"

namespace quorvane::testing {

// A dead service noticed within a test, with room for a loaded machine.
inline quic::TransportTimes short_transport_times() {
  quic::TransportTimes times;
  times.handshake_timeout = std::chrono::seconds(5);
  times.idle_timeout = std::chrono::seconds(5);
  times.keep_alive = std::chrono::seconds(1);
  return times;
}

// The consumer for `url` with `api_key`, trusting `roots` (PEM);
// `on_connection_end` is told each connection's counts.
inline ConsumerMaker quic_consumer(std::string url, std::optional<std::string> api_key, std::string roots,
                                   std::chrono::nanoseconds pause = kTestPause,
                                   quic::TransportTimes times = short_transport_times(),
                                   std::function<void(const quic::ConnectionStats&)> on_connection_end = {}) {
  quic::QuicConsumerOptions options;
  options.reconnect_pause = pause;
  options.trusted_roots = std::move(roots);
  options.times = times;
  options.on_connection_end = std::move(on_connection_end);
  return [url = std::move(url), api_key = std::move(api_key),
          options]() -> boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> {
    co_return consumer::ConsumerPtr(std::make_unique<quic::QuicConsumer>(url, api_key, options));
  };
}

// That consumer's task, started.
inline std::unique_ptr<ConsumerRun> start_quic_consumer(
    std::string url, std::optional<std::string> api_key, std::string roots, std::chrono::nanoseconds pause = kTestPause,
    quic::TransportTimes times = short_transport_times(),
    std::function<void(const quic::ConnectionStats&)> on_connection_end = {}) {
  return std::make_unique<ConsumerRun>(
      quic_consumer(std::move(url), std::move(api_key), std::move(roots), pause, times, std::move(on_connection_end)));
}

}  // namespace quorvane::testing
