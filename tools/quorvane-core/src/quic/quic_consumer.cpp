/*
 * Each connection attempt for the consumer loop starts here: the URL is parsed and resolved again,
 * the TLS credentials come from trust_, a connection is opened on the coroutine's executor and
 * handed to session. A failure in any step before the session becomes this attempt's error, which
 * LoopConsumer reports with kLoopTexts and follows with a reconnect after the pause.
 */
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"

#include <boost/asio/this_coro.hpp>

#include <string_view>
#include <utility>

#include "tools/quorvane-core/src/quic/endpoint.hpp"
#include "tools/quorvane-core/src/quic/session.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;

namespace {

// A handshake abandoned at shutdown ends without a word.
constexpr consumer::ConsumerLoopTexts kLoopTexts{
    .stop_line = "Shutdown requested, stopping QUIC alert consumer",
    .abandoned_line = "",
    .failed = {log::Level::Error, "QUIC alert error: {}"},
    .reconnect_line = "Reconnecting to QUIC alerts...",
};

}  // namespace

// trust_ reads options_.trusted_roots, which is set only because options_ is declared, and so
// initialised, before trust_.
QuicConsumer::QuicConsumer(std::string url, std::optional<std::string> api_key, QuicConsumerOptions options)
    : LoopConsumer(kLoopTexts, options.reconnect_pause),
      url_(std::move(url)),
      api_key_(std::move(api_key)),
      options_(std::move(options)),
      trust_(tls::make_gnutls_client_credentials, options_.trusted_roots) {}

asio::awaitable<consumer::ConnectionResult> QuicConsumer::connect_and_consume(consumer::EventSender& event_tx,
                                                                              async::ShutdownReceiver& shutdown_rx) {
  const AppResult<QuicUrl> parts = parse_quic_url(url_);
  if (!parts) co_return fail(parts.error());
  AppResult<QuicEndpoint> endpoint = co_await resolve_endpoint(*parts);
  // A lookup abandoned at shutdown ends as the handshake does.
  if (shutdown_rx.is_set()) co_return consumer::ConnectionStop::BeforeConnected;
  if (!endpoint) co_return fail(std::move(endpoint).error());
  // Asked at every attempt; if building the credentials fails, only this attempt fails and the
  // loop tries again.
  AppResult<std::shared_ptr<tls::GnutlsCredentials>> trusted = trust_.get();
  if (!trusted) co_return fail(std::move(trusted).error());
  AppResult<Connection> connection =
      Connection::open(co_await asio::this_coro::executor, *endpoint, **trusted, options_.times);
  if (!connection) co_return fail(std::move(connection).error());
  consumer::ConnectionResult result =
      co_await session(*connection, *endpoint, api_key_, options_.times, event_tx, shutdown_rx);
  // Called only for an opened connection, whatever the session returned; earlier failures have
  // already returned.
  if (options_.on_connection_end) options_.on_connection_end(connection->stats());
  co_return result;
}

}  // namespace quorvane::quic
