#pragma once
// The definition of session() (session.hpp), for the two files that
// compile it.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "agents/common/src/log.hpp"
#include "tools/quorvane-core/src/feed/feed_frame.hpp"
#include "tools/quorvane-core/src/ws/handshake.hpp"
#include "tools/quorvane-core/src/ws/opening.hpp"
#include "tools/quorvane-core/src/ws/session.hpp"

namespace quorvane::ws {

inline std::string_view frame_text(const boost::beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

template <class Stream>
boost::asio::awaitable<consumer::ConnectionResult> session(Stream& ws, const WsEndpoint& endpoint,
                                                           const ConnectionTimes& times,
                                                           consumer::EventSender& event_tx,
                                                           const async::ShutdownReceiver& shutdown_rx) {
  namespace beast = boost::beast;
  namespace websocket = beast::websocket;
  using consumer::ConnectionStop;
  using consumer::ConsumerEvent;

  // Opening: the connect, TLS and the upgrade share one time limit
  // (opening.hpp); the shutdown signal cancels whichever is under way. From
  // the signal on, the read-ahead ends every read and write itself
  // (read_ahead_stream.hpp).
  ws.next_layer().abort_at_shutdown(shutdown_rx);
  const AppResult<void> connected = co_await connect_tcp(beast::get_lowest_layer(ws), endpoint, times.opening_limit);
  if (shutdown_rx.is_set()) co_return ConnectionStop::BeforeConnected;
  if (!connected) co_return fail(connected.error());
  if constexpr (std::is_same_v<Stream, TlsStream>) {
    const AppResult<void> secured = co_await secure_tls(tls_layer(ws), endpoint, times.opening_limit);
    if (shutdown_rx.is_set()) co_return ConnectionStop::BeforeConnected;
    if (!secured) co_return fail(secured.error());
  }

  // The five header fields of the opening handshake and nothing else.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  websocket::response_type response;
  const auto [upgrade_error] = co_await ws.async_handshake(response, endpoint.host_header, endpoint.target);
  beast::get_lowest_layer(ws).expires_never();
  if (shutdown_rx.is_set()) co_return ConnectionStop::BeforeConnected;
  const AppResult<void> upgraded = check_upgrade(response, upgrade_error, endpoint, times.opening_limit);
  if (!upgraded) co_return fail(upgraded.error());
  // From here on the service's silences and the writes it does not take
  // are watched instead (service_watch.hpp).
  ws.next_layer().watch_service(times);

  const bool keepalive = set_tcp_keepalive(ws);
  log::info("WebSocket connected (status: {}, TCP keepalive: {})", status_text(response),
            keepalive ? "enabled" : "unavailable");

  // Beast answers a ping with a pong of the same payload inside the read;
  // the callback only logs. A close frame is answered there too.
  bool close_received = false;
  ws.control_callback([&ws, &close_received](websocket::frame_type kind, beast::string_view) {
    switch (kind) {
      case websocket::frame_type::ping: log::info("Received WS ping, sending WS pong"); break;
      case websocket::frame_type::pong: log::debug("Received WebSocket pong"); break;
      case websocket::frame_type::close:
        close_received = true;
        log::info("Alert WS: received Close frame from server: {}", close_frame_text(ws.reason()));
        break;
    }
  });

  (void)co_await event_tx.send(ConsumerEvent::Connected{});

  // One message at a time; the signal is looked at before and after each
  // read, so when a message and the signal are both in, the signal wins and
  // the message stays unhandled. Control frames arrive through the control
  // callback while the read runs.
  beast::flat_buffer buffer;
  for (;;) {
    if (shutdown_rx.is_set()) break;
    const auto [read_error, size] = co_await ws.async_read(buffer);
    (void)size;
    if (shutdown_rx.is_set()) break;
    if (read_error) {
      if (const std::optional<Stall> stall = ws.next_layer().stall()) co_return fail(stall_error(*stall, times));
      co_return fail(receive_error(read_error, close_received));
    }
    if (!ws.got_text()) {
      log::debug("Received binary message (ignored)");
    } else {
      feed::FeedAction action = feed::read_feed_frame(frame_text(buffer));
      if (action.event) (void)co_await event_tx.send(std::move(*action.event));
      if (action.send_pong) {
        ws.text(true);
        (void)co_await ws.async_write(boost::asio::buffer(feed::kTextPong));
      }
    }
    buffer.clear();
  }
  log::info("Shutdown signal received, closing WebSocket");
  co_await send_close_frame(ws);
  co_return ConnectionStop::WhileConnected;
}

}  // namespace quorvane::ws
