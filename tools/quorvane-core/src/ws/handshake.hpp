#pragma once
// How a connection's opening and its receive loop end, in the texts the
// consumer logs.

#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <string>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/ws/connection_times.hpp"
#include "tools/quorvane-core/src/ws/service_watch.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

// The steps of the opening, each under the one time limit of all three.
enum class OpeningStep : std::uint8_t { TcpConnect, TlsHandshake, Upgrade };

// "WebSocket opening timed out after 10 s: the TLS handshake did not
// complete": the opening's limit ran out during `step`.
AppError opening_timed_out(OpeningStep step, const WsEndpoint& endpoint, std::chrono::nanoseconds limit);

// The outcome of the upgrade. "HTTP error: {code} {reason}" only when the
// server's answer was read whole and is not 101 (a status line that could
// not be read names no status); an answer that accepts an extension or a
// subprotocol the client never offered fails the connection, as RFC 6455
// asks of a client.
// `endpoint` and `opening_limit` only name a timeout.
AppResult<void> check_upgrade(const boost::beast::websocket::response_type& response,
                              const boost::system::error_code& error, const WsEndpoint& endpoint,
                              std::chrono::nanoseconds opening_limit);

// "101 Switching Protocols": the status code and its reason phrase.
std::string status_text(const boost::beast::websocket::response_type& response);

// Why the receive loop ended: the server's close, the end of the stream or
// another receive failure.
AppError receive_error(const boost::system::error_code& error, bool close_received);

// Why the service watch gave the connection up, with the limit that ran
// out.
AppError stall_error(Stall stall, const ConnectionTimes& times);

}  // namespace quorvane::ws
