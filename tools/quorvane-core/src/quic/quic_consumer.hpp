#pragma once
// The QUIC client of the alert service. Its task loop connects to the
// service's QUIC URL, authenticates with the API key, turns the service's
// messages (one per unidirectional stream) into events for the main loop,
// answers pings, and after a failure reconnects after a pause, until the
// shutdown signal stops it.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"
#include "tools/quorvane-core/src/quic/connection.hpp"
#include "tools/quorvane-core/src/tls/client_trust.hpp"
#include "tools/quorvane-core/src/tls/gnutls_client.hpp"

namespace quorvane::quic {

struct QuicConsumerOptions {
  // The pause between a failed connection and the next attempt.
  std::chrono::nanoseconds reconnect_pause = consumer::kReconnectPause;
  // PEM certificates trusted instead of the built-in public roots. For
  // tests with a test CA of their own: nothing in the program sets it.
  std::optional<std::string> trusted_roots;
  // The connection's times (tests shorten them).
  TransportTimes times;
  // Told a connection's counts when its attempt ends. For tests and
  // benchmarks: nothing in the program sets it.
  std::function<void(const ConnectionStats&)> on_connection_end;
};

class QuicConsumer final : public consumer::LoopConsumer {
 public:
  // Keeps both as given; the URL is examined at each connection attempt.
  QuicConsumer(std::string url, std::optional<std::string> api_key, QuicConsumerOptions options = {});

  const std::string& url() const { return url_; }

  boost::asio::awaitable<consumer::ConnectionResult> connect_and_consume(consumer::EventSender& event_tx,
                                                                         async::ShutdownReceiver& shutdown_rx) override;

 private:
  std::string url_;
  std::optional<std::string> api_key_;
  QuicConsumerOptions options_;
  // Built at the first attempt.
  tls::ClientTrust<tls::GnutlsCredentials> trust_;
};

}  // namespace quorvane::quic
