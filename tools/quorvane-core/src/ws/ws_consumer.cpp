/*
 * Provides the WebSocket client as a LoopConsumer, whose loop calls connect_and_consume once per
 * connection attempt with the fixed log texts below and the reconnect pause. Each attempt logs the
 * URL with its query removed and then masked, parses the URL afresh, and picks a plain or TLS
 * stream. It then hands that stream to session, together with the connection times and the event
 * and shutdown channels. The TLS context comes from trust_, so only wss attempts need it.
 */
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

#include <boost/asio/this_coro.hpp>

#include <string_view>
#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/url_mask.hpp"
#include "tools/quorvane-core/src/tls/openssl_client.hpp"
#include "tools/quorvane-core/src/ws/session.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kStopLine = "Shutdown requested, stopping WebSocket consumer";

// The stop line doubles as the line for an abandoned attempt, so both endings log the same text.
constexpr consumer::ConsumerLoopTexts kLoopTexts{
    .stop_line = kStopLine,
    .abandoned_line = kStopLine,
    .failed = {log::Level::Error, "WebSocket error: {}"},
    .reconnect_line = "Reconnecting to WebSocket...",
};

}  // namespace

WsConsumer::WsConsumer(std::string url, WsConsumerOptions options)
    : LoopConsumer(kLoopTexts, options.reconnect_pause),
      url_(std::move(url)),
      times_(options.times),
      trust_(tls::make_tls_client_context, std::move(options.trusted_roots)) {}

asio::awaitable<consumer::ConnectionResult> WsConsumer::connect_and_consume(consumer::EventSender& event_tx,
                                                                            async::ShutdownReceiver& shutdown_rx) {
  // Without the query, which holds the API key, and without a password.
  log::info("Connecting to WebSocket: {}", mask_url(without_query(url_)));
  // A parse failure ends only this attempt; it is returned as the attempt's error like any
  // connection failure.
  AppResult<WsEndpoint> endpoint = parse_ws_url(url_);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  const ConnectionExecutor executor = connection_executor(co_await asio::this_coro::executor);
  if (!endpoint->tls) {
    PlainStream ws(executor);
    co_return co_await session(ws, *endpoint, times_, event_tx, shutdown_rx);
  }
  // A failure to build the trust context fails this attempt before any socket is opened.
  AppResult<std::shared_ptr<asio::ssl::context>> tls = trust_.get();
  if (!tls) co_return fail(std::move(tls).error());
  TlsStream ws(executor, **tls);
  co_return co_await session(ws, *endpoint, times_, event_tx, shutdown_rx);
}

}  // namespace quorvane::ws
