#pragma once
// The WebSocket client of the alert service. Its task loop connects to the
// service URL (which already carries the API key in its query), turns the
// service's JSON text frames into events for the main loop, answers pings,
// pings a quiet service, gives up on one that hangs (ConnectionTimes), and
// after a failure reconnects after a pause, until the shutdown signal stops
// it.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"
#include "tools/quorvane-core/src/tls/client_trust.hpp"
#include "tools/quorvane-core/src/ws/connection_times.hpp"

namespace quorvane::ws {

struct WsConsumerOptions {
  // The pause between a failed connection and the next attempt.
  std::chrono::nanoseconds reconnect_pause = consumer::kReconnectPause;
  // PEM certificates that wss connections trust instead of the built-in
  // public roots. For tests with a test CA of their own: nothing in the
  // program sets it.
  std::optional<std::string> trusted_roots;
  // How long a connection waits on the service (tests shorten them).
  ConnectionTimes times;
};

class WsConsumer final : public consumer::LoopConsumer {
 public:
  // Keeps the URL as given; it is examined at each connection attempt.
  explicit WsConsumer(std::string url, WsConsumerOptions options = {});

  const std::string& url() const { return url_; }

  boost::asio::awaitable<consumer::ConnectionResult> connect_and_consume(consumer::EventSender& event_tx,
                                                                         async::ShutdownReceiver& shutdown_rx) override;

 private:
  std::string url_;
  ConnectionTimes times_;
  // Built at the first wss connection.
  tls::ClientTrust<boost::asio::ssl::context> trust_;
};

}  // namespace quorvane::ws
