#pragma once
// The WebSocket client of the alert service. Its task loop connects to the
// service URL (which already carries the API key in its query), turns the
// service's JSON text frames into events for the main loop, answers pings,
// and after a failure reconnects after a pause, until the shutdown signal
// stops it.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tools/quorvane-core/src/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer_loop.hpp"
#include "tools/quorvane-core/src/shutdown_signal.hpp"

namespace boost::asio::ssl {
class context;
}

namespace quorvane {

struct WsConsumerOptions {
  // The pause between a failed connection and the next attempt.
  std::chrono::nanoseconds reconnect_pause = kReconnectPause;
  // PEM certificates that wss connections trust instead of the built-in
  // public roots. For tests with a test CA of their own: nothing in the
  // program sets it.
  std::optional<std::string> trusted_roots;
};

class WsConsumer {
 public:
  // Keeps the URL as given; it is examined at each connection attempt.
  explicit WsConsumer(std::string url, WsConsumerOptions options = {});

  const std::string& url() const { return url_; }

  // The consumer task: connections one after another until shutdown.
  boost::asio::awaitable<void> run(EventSender event_tx, ShutdownReceiver shutdown_rx);

  // One connection from its start to its end: success only when the
  // shutdown signal stopped it.
  boost::asio::awaitable<ConnectionResult> connect_and_consume(EventSender& event_tx, ShutdownReceiver& shutdown_rx);

 private:
  AppResult<std::shared_ptr<boost::asio::ssl::context>> tls_context();

  std::string url_;
  WsConsumerOptions options_;
  // Built at the first wss connection and kept for the next ones.
  std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace quorvane
