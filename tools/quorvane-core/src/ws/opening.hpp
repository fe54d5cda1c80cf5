#pragma once
// The steps of opening a WebSocket connection below the upgrade: the TCP
// connection and, for wss, the TLS handshake. The opening's time limit
// starts with the connect and runs on through the TLS handshake and the
// upgrade (basic_stream's expiry, which ends whichever step is under way
// with beast::error::timeout); the caller lifts it once the upgrade is
// done. The connection's cancellation (the shutdown signal) also ends
// whichever is under way, which the caller then sees in the signal.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

// Looks the host up with the system's resolver, then starts the opening's
// `limit` and tries the addresses in turn; the last one's error when none
// accepts.
boost::asio::awaitable<AppResult<void>> connect_tcp(ConnectionTcp& socket, const WsEndpoint& endpoint,
                                                    std::chrono::nanoseconds limit);

// SNI and the certificate check for the endpoint's host, then the handshake;
// `limit` only names a timeout.
boost::asio::awaitable<AppResult<void>> secure_tls(ConnectionTls& tls, const WsEndpoint& endpoint,
                                                   std::chrono::nanoseconds limit);

}  // namespace quorvane::ws
