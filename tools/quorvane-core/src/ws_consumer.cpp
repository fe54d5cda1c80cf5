/*
 * Runs the alert-service WebSocket client. run hands connect_and_consume to a ConsumerLoop that
 * repeats it, while connect_and_consume parses the URL, fetches the cached TLS context for wss,
 * and calls session for the matching stream type. session resolves the host, connects over TCP,
 * sets up TLS for wss, and performs the upgrade, with each step wrapped in until_shutdown so the
 * signal abandons it. It then reads frames in a loop, turning text frames into events through
 * read_feed_frame until shutdown or a read failure.
 */
#include "tools/quorvane-core/src/ws_consumer.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/url_mask.hpp"
#include "tools/quorvane-core/src/builtin_roots.hpp"
#include "tools/quorvane-core/src/tls_client.hpp"
#include "tools/quorvane-core/src/ws_feed.hpp"
#include "tools/quorvane-core/src/ws_stream.hpp"
#include "tools/quorvane-core/src/ws_url.hpp"

// g++ 12 pairs a coroutine frame's allocation (Asio's recycling allocator)
// with its sized delete and warns about a mismatch that is not there (GCC PR
// 109224).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace quorvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Positional: the stop line, the prefix of a failure line, then the reconnect line.
constexpr ConsumerLoopTexts kLoopTexts{
    "Shutdown requested, stopping WebSocket consumer",
    "WebSocket error: ",
    "Reconnecting to WebSocket...",
};

// Completions return their error_code inside a tuple instead of throwing, so every step below
// tests its own error.
constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// Asio's resolver ignores per-operation cancellation; cancelling the
// resolver itself ends the lookup at once, so an abandoned opening does
// not wait for it.
asio::awaitable<std::tuple<error_code, tcp::resolver::results_type>> resolve(tcp::resolver& resolver,
                                                                             const WsEndpoint& endpoint) {
  // A handler is installed only when the caller connected a cancellation slot. It captures the
  // resolver by reference, which holds because the resolver lives in session's frame for the whole
  // lookup.
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.slot().is_connected()) state.slot().assign([&resolver](asio::cancellation_type) { resolver.cancel(); });
  // The port is always passed as digits, so no service-name lookup is needed.
  auto flags = tcp::resolver::numeric_service;
  // For an IP literal this also skips the name lookup, so the address is used as written.
  if (endpoint.host_is_address) flags |= tcp::resolver::numeric_host;
  auto result = co_await resolver.async_resolve(endpoint.host, std::to_string(endpoint.port), flags, kAsTuple);
  co_return result;
}

// The close line's text: "None" for a close frame without payload.
std::string close_frame_text(const websocket::close_reason& reason) {
  // For example, code 1000 with reason "bye" gives Some(CloseFrame { code: 1000, reason: "bye" }),
  // the reason quoted and escaped by fmt's debug format.
  if (reason.code == websocket::close_code::none) return "None";
  return fmt::format("Some(CloseFrame {{ code: {}, reason: {:?} }})", static_cast<unsigned>(reason.code),
                     std::string_view(reason.reason.data(), reason.reason.size()));
}

// This is a view into the buffer's single contiguous region. It stays valid only until
// buffer.clear() at the end of each loop pass.
std::string_view frame_text(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

template <class Stream>
asio::awaitable<ConnectionResult> session(const WsEndpoint& endpoint, asio::ssl::context* tls, EventSender& event_tx,
                                          ShutdownReceiver& shutdown_rx) {
  // This selects the constructor: only a TlsStream dereferences tls, and the plain path is given
  // nullptr.
  constexpr bool kTls = std::is_same_v<Stream, ws_consumer::TlsStream>;
  const auto executor = co_await asio::this_coro::executor;
  std::optional<Stream> connection;
  if constexpr (kTls) {
    connection.emplace(executor, *tls);
  } else {
    (void)tls;
    connection.emplace(executor);
  }
  Stream& ws = *connection;

  // Opening: every step may take as long as it takes, but the shutdown
  // signal abandons whichever is under way.
  tcp::resolver resolver(executor);
  // An empty result means the shutdown signal abandoned the step; that ends the attempt as stopped
  // rather than failed, and every later opening step does the same.
  auto resolved = co_await until_shutdown(shutdown_rx, resolve(resolver, endpoint));
  if (!resolved) co_return ConnectionStop::BeforeConnected;
  const auto& [resolve_error, addresses] = *resolved;
  if (resolve_error)
    co_return app_error(fmt::format("Failed to look up {}: {}", endpoint.host, resolve_error.message()));

  // Each address in turn; the last one's error when none accepts.
  auto connected = co_await until_shutdown(shutdown_rx, beast::get_lowest_layer(ws).async_connect(addresses, kAsTuple));
  if (!connected) co_return ConnectionStop::BeforeConnected;
  if (const auto& [connect_error, address] = *connected; connect_error)
    co_return app_error(
        fmt::format("Failed to connect to {}:{}: {}", endpoint.host, endpoint.port, connect_error.message()));

  if constexpr (kTls) {
    // The same handle serves the server-name setup, which has to precede the handshake so the
    // check applies to it, and the error text of a failed handshake.
    SSL* ssl = ws_consumer::tls_layer(ws).native_handle();
    if (AppResult<void> named = expect_server_name(ssl, endpoint.host, endpoint.host_is_address); !named)
      co_return fail(std::move(named).error());
    auto secured = co_await until_shutdown(
        shutdown_rx, ws_consumer::tls_layer(ws).async_handshake(asio::ssl::stream_base::client, kAsTuple));
    if (!secured) co_return ConnectionStop::BeforeConnected;
    if (const auto& [tls_error] = *secured; tls_error) co_return app_error(tls_handshake_error(ssl, tls_error));
  }

  // The five header fields of the opening handshake and nothing else.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
  // The response is kept outside the handshake call so a failed upgrade can still report the HTTP
  // status the server sent.
  websocket::response_type response;
  auto upgraded = co_await until_shutdown(
      shutdown_rx, ws.async_handshake(response, endpoint.host_header, endpoint.target, kAsTuple));
  if (!upgraded) co_return ConnectionStop::BeforeConnected;
  if (const auto& [upgrade_error] = *upgraded; upgrade_error) {
    // A nonzero version means a response was actually read. A status other than 101 is reported
    // as, for example, "HTTP error: 401 Unauthorized", and anything else falls back to Beast's
    // error message.
    if (response.version() != 0 && response.result() != http::status::switching_protocols)
      co_return app_error(
          fmt::format("HTTP error: {} {}", response.result_int(), http::obsolete_reason(response.result())));
    co_return app_error(fmt::format("WebSocket handshake failed: {}", upgrade_error.message()));
  }

  // A failure to enable keepalive does not stop the connection; it is only reported in the log
  // line.
  const bool keepalive = ws_consumer::set_tcp_keepalive(ws);
  log::info("WebSocket connected (status: {} {}, TCP keepalive: {})", response.result_int(),
            http::obsolete_reason(response.result()), keepalive ? "enabled" : "unavailable");

  // Beast answers a ping with a pong of the same payload inside the read;
  // the callback only logs. A close frame is answered there too.
  bool close_received = false;
  // The callback captures ws and close_received by reference, and both live in this coroutine
  // frame for the whole session. The flag lets a later read failure be reported as a close by the
  // server.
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

  (void)co_await event_tx.send(ConsumerEvent::Connected{}, shutdown_rx);

  // The signal ends a pending read at once.
  auto stop = std::make_shared<ws_consumer::ReadStop>();
  // The emit is posted onto the session's executor rather than run on whichever thread sets the
  // signal. The shared_ptr keeps the ReadStop alive for that posted handler, and the Registration
  // ties the callback to this scope.
  const async::Registration stop_reading =
      shutdown_rx.on_set([executor, stop] { asio::post(executor, [stop] { stop->emit(); }); });

  beast::flat_buffer buffer;
  for (;;) {
    // This waits on the next message, the shutdown signal and the read stop together, reporting
    // whichever comes first.
    const ws_consumer::Incoming incoming = co_await ws_consumer::message_select(ws, buffer, shutdown_rx, *stop);
    switch (incoming.kind) {
      case ws_consumer::Incoming::Kind::Shutdown:
        log::info("Shutdown signal received, closing WebSocket");
        co_await ws_consumer::send_close_frame(ws);
        co_return ConnectionStop::WhileConnected;
      case ws_consumer::Incoming::Kind::Failed:
        // After a Close frame, or Beast's closed error, any failure counts as the server closing
        // the connection.
        if (close_received || incoming.error == websocket::error::closed)
          co_return app_error("Connection closed by server");
        // A FIN, with or without TLS's own close first.
        if (incoming.error == asio::error::eof || incoming.error == asio::ssl::error::stream_truncated)
          co_return app_error("WebSocket stream ended");
        co_return app_error(fmt::format("WebSocket receive error: {}", incoming.error.message()));
      case ws_consumer::Incoming::Kind::Message: break;
    }
    // Binary frames are dropped without reaching the feed.
    if (!ws.got_text()) {
      log::debug("Received binary message (ignored)");
    } else {
      // read_feed_frame yields an optional event and whether a text-level pong is owed.
      FeedAction action = read_feed_frame(frame_text(buffer));
      // Straight in while the channel has room; only a full one is waited on.
      if (action.event && !event_tx.try_send(*action.event))
        (void)co_await event_tx.send(std::move(*action.event), shutdown_rx);
      // This marks the outgoing frame as text before the pong is written.
      if (action.send_pong) {
        ws.text(true);
        (void)co_await ws.async_write(asio::buffer(kTextPong), kAsTuple);
      }
    }
    // Clearing the buffer lets the next read start empty; the view from frame_text must not be
    // used after this.
    buffer.clear();
  }
}

}  // namespace

WsConsumer::WsConsumer(std::string url, WsConsumerOptions options)
    : url_(std::move(url)), options_(std::move(options)) {}

// A new ConsumerLoop is built on each call. The lambda captures this, so the WsConsumer must
// outlive the running task.
asio::awaitable<void> WsConsumer::run(EventSender event_tx, ShutdownReceiver shutdown_rx) {
  const ConsumerLoop loop(kLoopTexts, options_.reconnect_pause);
  co_await loop.run(std::move(event_tx), std::move(shutdown_rx),
                    [this](EventSender& tx, ShutdownReceiver& rx) { return connect_and_consume(tx, rx); });
}

asio::awaitable<ConnectionResult> WsConsumer::connect_and_consume(EventSender& event_tx,
                                                                  ShutdownReceiver& shutdown_rx) {
  // The query, which holds the API key, is cut before logging.
  log::info("Connecting to WebSocket: {}", without_query(url_));
  AppResult<WsEndpoint> endpoint = parse_ws_url(url_);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  if (!endpoint->tls) co_return co_await session<ws_consumer::PlainStream>(*endpoint, nullptr, event_tx, shutdown_rx);
  AppResult<std::shared_ptr<asio::ssl::context>> tls = tls_context();
  if (!tls) co_return fail(std::move(tls).error());
  // The shared_ptr named tls holds the context alive in this frame while session uses the raw
  // pointer.
  co_return co_await session<ws_consumer::TlsStream>(*endpoint, tls->get(), event_tx, shutdown_rx);
}

AppResult<std::shared_ptr<asio::ssl::context>> WsConsumer::tls_context() {
  // The context is built once and kept, and a failed build is not stored, so the next wss attempt
  // tries again. The roots used are trusted_roots when set, otherwise the built-in root
  // certificates.
  if (!tls_) {
    AppResult<std::shared_ptr<asio::ssl::context>> made = make_tls_client_context(
        options_.trusted_roots ? std::string_view(*options_.trusted_roots) : builtin_root_certificates());
    if (!made) return made;
    tls_ = std::move(made).value();
  }
  return tls_;
}

}  // namespace quorvane
