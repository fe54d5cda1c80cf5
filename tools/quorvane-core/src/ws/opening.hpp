#pragma once
// The steps of opening a WebSocket connection below the upgrade: the TCP
// connection and, for wss, the TLS handshake. Each may wait without limit
// of its own; the connection's cancellation (the shutdown signal) ends
// whichever is under way, which the caller then sees in the signal.

#include <boost/asio/awaitable.hpp>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

// Looks the host up with the system's resolver and tries its addresses in
// turn; the last one's error when none accepts.
boost::asio::awaitable<AppResult<void>> connect_tcp(ConnectionTcp& socket, const WsEndpoint& endpoint);

// SNI and the certificate check for the endpoint's host, then the handshake.
boost::asio::awaitable<AppResult<void>> secure_tls(ConnectionTls& tls, const WsEndpoint& endpoint);

}  // namespace quorvane::ws
