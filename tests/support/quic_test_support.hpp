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

inline boost::asio::awaitable<void> run_quic_consumer(std::string url, std::optional<std::string> api_key,
                                                      quic::QuicConsumerOptions options, consumer::EventSender tx,
                                                      async::ShutdownReceiver rx) {
  quic::QuicConsumer consumer(std::move(url), std::move(api_key), std::move(options));
  co_await consumer.run(std::move(tx), std::move(rx));
}

// A dead service noticed within a test, with room for a loaded machine.
inline quic::TransportTimes short_transport_times() {
  quic::TransportTimes times;
  times.handshake_timeout = std::chrono::seconds(5);
  times.idle_timeout = std::chrono::seconds(5);
  times.keep_alive = std::chrono::seconds(1);
  return times;
}

// The consumer task for `url` with `api_key`, trusting `roots` (PEM);
// `on_connection_end` is told each connection's counts.
inline std::unique_ptr<ConsumerRun> start_quic_consumer(
    std::string url, std::optional<std::string> api_key, std::string roots,
    std::chrono::nanoseconds pause = std::chrono::milliseconds(100),
    quic::TransportTimes times = short_transport_times(),
    std::function<void(const quic::ConnectionStats&)> on_connection_end = {}) {
  quic::QuicConsumerOptions options;
  options.reconnect_pause = pause;
  options.trusted_roots = std::move(roots);
  options.times = times;
  options.on_connection_end = std::move(on_connection_end);
  return std::make_unique<ConsumerRun>([url = std::move(url), api_key = std::move(api_key), options](
                                           consumer::EventSender tx, async::ShutdownReceiver rx) {
    return run_quic_consumer(url, api_key, options, std::move(tx), std::move(rx));
  });
}

}  // namespace quorvane::testing
