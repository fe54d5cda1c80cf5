#pragma once
// The steps of opening a WebSocket connection below the upgrade: the TCP
// connection and, for wss, the TLS handshake. Each may wait without limit,
// and each is abandoned at once when the shutdown signal is set.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <cstdint>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/shutdown_signal.hpp"
#include "tools/quorvane-core/src/ws_url.hpp"

namespace quorvane::ws_consumer {

enum class Step : std::uint8_t {
  Done,
  Abandoned,  // the shutdown signal was set meanwhile
};

using StepResult = AppResult<Step>;

// Looks the host up with the system's resolver and tries its addresses in
// turn; the last one's error when none accepts.
boost::asio::awaitable<StepResult> connect_tcp(boost::beast::tcp_stream& socket, const WsEndpoint& endpoint,
                                               const ShutdownReceiver& shutdown_rx);

// SNI and the certificate check for the endpoint's host, then the handshake.
boost::asio::awaitable<StepResult> secure_tls(boost::beast::ssl_stream<boost::beast::tcp_stream>& tls,
                                              const WsEndpoint& endpoint, const ShutdownReceiver& shutdown_rx);

}  // namespace quorvane::ws_consumer
