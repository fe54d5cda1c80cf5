#pragma once
// The steps of opening a WebSocket connection below the upgrade: the TCP
// connection and, for wss, the TLS handshake. Each may wait without limit,
// and each is abandoned at once when the shutdown signal is set.

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

enum class Step : std::uint8_t {
  Done,
  Abandoned,  // the shutdown signal was set meanwhile
};

using StepResult = AppResult<Step>;

// Looks the host up with the system's resolver and tries its addresses in
// turn; the last one's error when none accepts.
boost::asio::awaitable<StepResult> connect_tcp(ConnectionTcp& socket, const WsEndpoint& endpoint,
                                               const async::ShutdownReceiver& shutdown_rx);

// SNI and the certificate check for the endpoint's host, then the handshake.
boost::asio::awaitable<StepResult> secure_tls(ConnectionTls& tls, const WsEndpoint& endpoint,
                                              const async::ShutdownReceiver& shutdown_rx);

}  // namespace quorvane::ws
