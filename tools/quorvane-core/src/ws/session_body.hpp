#pragma once
// The definition of session() (session.hpp), for the two files that
// compile it.

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "agents/common/src/log.hpp"
#include "tools/quorvane-core/src/feed/feed_frame.hpp"
#include "tools/quorvane-core/src/ws/opening.hpp"
#include "tools/quorvane-core/src/ws/session.hpp"

namespace quorvane::ws {

// This header is included only by the files that compile session().
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

inline constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

inline std::string_view frame_text(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

template <class Stream>
boost::asio::awaitable<consumer::ConnectionResult> session(const WsEndpoint& endpoint, asio::ssl::context* tls,
                                                           consumer::EventSender& event_tx,
                                                           async::ShutdownReceiver& shutdown_rx) {
  constexpr bool kTls = std::is_same_v<Stream, TlsStream>;
  const auto executor = co_await asio::this_coro::executor;
  std::optional<Stream> connection;
  if constexpr (kTls) {
    connection.emplace(connection_executor(executor), *tls);
  } else {
    (void)tls;
    connection.emplace(connection_executor(executor));
  }
  Stream& ws = *connection;

  // Opening: every step may take as long as it takes, but the shutdown
  // signal abandons whichever is under way.
  const StepResult connected = co_await connect_tcp(beast::get_lowest_layer(ws), endpoint, shutdown_rx);
  if (!connected) co_return fail(connected.error());
  if (*connected == Step::Abandoned) co_return consumer::ConnectionStop::BeforeConnected;
  if constexpr (kTls) {
    const StepResult secured = co_await secure_tls(tls_layer(ws), endpoint, shutdown_rx);
    if (!secured) co_return fail(secured.error());
    if (*secured == Step::Abandoned) co_return consumer::ConnectionStop::BeforeConnected;
  }

  // The five header fields of the opening handshake and nothing else.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
  websocket::response_type response;
  auto upgraded = co_await async::until_shutdown(
      shutdown_rx, ws.async_handshake(response, endpoint.host_header, endpoint.target, kAsTuple));
  if (!upgraded) co_return consumer::ConnectionStop::BeforeConnected;
  if (const auto& [upgrade_error] = *upgraded; upgrade_error) {
    if (response.version() != 0 && response.result() != http::status::switching_protocols)
      co_return app_error(
          fmt::format("HTTP error: {} {}", response.result_int(), http::obsolete_reason(response.result())));
    co_return app_error(fmt::format("WebSocket handshake failed: {}", upgrade_error.message()));
  }

  const bool keepalive = set_tcp_keepalive(ws);
  log::info("WebSocket connected (status: {} {}, TCP keepalive: {})", response.result_int(),
            http::obsolete_reason(response.result()), keepalive ? "enabled" : "unavailable");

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

  (void)co_await event_tx.send(consumer::ConsumerEvent::Connected{}, shutdown_rx);

  // The signal ends a pending read at once.
  auto stop = std::make_shared<ReadStop>();
  const async::Registration stop_reading =
      shutdown_rx.on_set([executor, stop] { asio::post(executor, [stop] { stop->emit(); }); });

  beast::flat_buffer buffer;
  for (;;) {
    const Incoming incoming = co_await message_select(ws, buffer, shutdown_rx, *stop);
    switch (incoming.kind) {
      case Incoming::Kind::Shutdown:
        log::info("Shutdown signal received, closing WebSocket");
        co_await send_close_frame(ws);
        co_return consumer::ConnectionStop::WhileConnected;
      case Incoming::Kind::Failed:
        if (close_received || incoming.error == websocket::error::closed)
          co_return app_error("Connection closed by server");
        // A FIN, with or without TLS's own close first.
        if (incoming.error == asio::error::eof || incoming.error == asio::ssl::error::stream_truncated)
          co_return app_error("WebSocket stream ended");
        co_return app_error(fmt::format("WebSocket receive error: {}", incoming.error.message()));
      case Incoming::Kind::Message: break;
    }
    if (!ws.got_text()) {
      log::debug("Received binary message (ignored)");
    } else {
      feed::FeedAction action = feed::read_feed_frame(frame_text(buffer));
      // Straight in while the channel has room; only a full one is waited on.
      if (action.event && !event_tx.try_send(*action.event))
        (void)co_await event_tx.send(std::move(*action.event), shutdown_rx);
      if (action.send_pong) {
        ws.text(true);
        (void)co_await ws.async_write(asio::buffer(feed::kTextPong), kAsTuple);
      }
    }
    buffer.clear();
  }
}

}  // namespace quorvane::ws
