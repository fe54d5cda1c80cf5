#pragma once
// One QUIC connection of the alert service from the handshake to its end:
// the connection body of QuicConsumer, on a connection the caller opened.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"
#include "tools/quorvane-core/src/quic/connection.hpp"
#include "tools/quorvane-core/src/quic/endpoint.hpp"

namespace quorvane::quic {

// Runs under the connection's cancellation (consumer::ConsumerLoop):
// success only when the shutdown signal stopped it.
boost::asio::awaitable<consumer::ConnectionResult> session(Connection& connection, const QuicEndpoint& endpoint,
                                                           const std::optional<std::string>& api_key,
                                                           const TransportTimes& times, consumer::EventSender& event_tx,
                                                           const async::ShutdownReceiver& shutdown_rx);

}  // namespace quorvane::quic
