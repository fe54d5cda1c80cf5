#include "tools/quorvane-core/src/quic/quic_consumer.hpp"

#include <boost/asio/this_coro.hpp>

#include <string_view>
#include <utility>

#include "tools/quorvane-core/src/quic/session.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"
#include "tools/quorvane-core/src/tls/builtin_roots.hpp"
#include "tools/quorvane-core/src/tls/gnutls_client.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;

namespace {

constexpr consumer::ConsumerLoopTexts kLoopTexts{
    "Shutdown requested, stopping QUIC alert consumer",
    "QUIC alert error: ",
    "Reconnecting to QUIC alerts...",
};

}  // namespace

QuicConsumer::QuicConsumer(std::string url, std::optional<std::string> api_key, QuicConsumerOptions options)
    : LoopConsumer(kLoopTexts, options.reconnect_pause),
      url_(std::move(url)),
      api_key_(std::move(api_key)),
      options_(std::move(options)) {}

asio::awaitable<consumer::ConnectionResult> QuicConsumer::connect_and_consume(consumer::EventSender& event_tx,
                                                                              async::ShutdownReceiver& shutdown_rx) {
  // The system's resolver, blocking this task's thread while it looks up.
  AppResult<QuicEndpoint> endpoint = parse_quic_url(url_);
  if (!endpoint) co_return fail(std::move(endpoint).error());
  AppResult<std::shared_ptr<tls::GnutlsCredentials>> trusted = credentials();
  if (!trusted) co_return fail(std::move(trusted).error());
  AppResult<Connection> connection =
      Connection::open(co_await asio::this_coro::executor, *endpoint, **trusted, options_.times);
  if (!connection) co_return fail(std::move(connection).error());
  consumer::ConnectionResult result =
      co_await session(*connection, *endpoint, api_key_, options_.times, event_tx, shutdown_rx);
  if (options_.on_connection_end) options_.on_connection_end(connection->stats());
  co_return result;
}

AppResult<std::shared_ptr<tls::GnutlsCredentials>> QuicConsumer::credentials() {
  if (!credentials_) {
    AppResult<std::shared_ptr<tls::GnutlsCredentials>> made = tls::make_gnutls_client_credentials(
        options_.trusted_roots ? std::string_view(*options_.trusted_roots) : tls::builtin_root_certificates());
    if (!made) return made;
    credentials_ = std::move(made).value();
  }
  return credentials_;
}

}  // namespace quorvane::quic
