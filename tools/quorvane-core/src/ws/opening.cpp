/*
 * Runs the first two steps of a WebSocket opening as Asio coroutines. connect_tcp resolves the
 * endpoint and connects under the opening's limit. secure_tls sets the expected name on the
 * connection's SSL object and then performs the client handshake. Each returns a failure that
 * names its step, and a timeout is told apart from other errors by Beast's timeout code.
 */
#include "tools/quorvane-core/src/ws/opening.hpp"

#include <fmt/format.h>

#include <boost/beast/core/error.hpp>

#include <string>

#include "tools/quorvane-core/src/async/name_lookup.hpp"
#include "tools/quorvane-core/src/tls/openssl_client.hpp"
#include "tools/quorvane-core/src/ws/handshake.hpp"

namespace quorvane::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

asio::awaitable<AppResult<void>> connect_tcp(ConnectionTcp& socket, const WsEndpoint& endpoint,
                                             std::chrono::nanoseconds limit) {
  // The port is always numeric. An address literal is also marked numeric, so it needs no name
  // lookup.
  auto flags = tcp::resolver::numeric_service;
  if (endpoint.host_is_address) flags |= tcp::resolver::numeric_host;
  const auto [resolve_error, addresses] =
      co_await async::look_up<tcp>(endpoint.host, std::to_string(endpoint.port), flags);
  if (resolve_error)
    co_return app_error(fmt::format("Failed to look up {}: {}", endpoint.host, resolve_error.message()));

  // The expiry is set after the lookup, so the time spent resolving does not count against the
  // limit.
  socket.expires_after(limit);
  // The resolved addresses are tried in turn until one connects.
  const auto [connect_error, address] = co_await socket.async_connect(addresses);
  (void)address;
  if (connect_error == boost::beast::error::timeout)
    co_return fail(opening_timed_out(OpeningStep::TcpConnect, endpoint, limit));
  if (connect_error)
    co_return app_error(
        fmt::format("Failed to connect to {}:{}: {}", endpoint.host, endpoint.port, connect_error.message()));
  co_return AppResult<void>{};
}

asio::awaitable<AppResult<void>> secure_tls(ConnectionTls& tls, const WsEndpoint& endpoint,
                                            std::chrono::nanoseconds limit) {
  SSL* ssl = tls.native_handle();
  // The name must be set before the handshake, so that SNI is sent and the certificate is checked
  // against it.
  AppResult<void> named = tls::expect_server_name(ssl, endpoint.host, endpoint.host_is_address);
  if (!named) co_return fail(std::move(named).error());
  // No expiry is set here. A timeout from the handshake is reported as the opening's limit running
  // out during TLS.
  const auto [tls_error] = co_await tls.async_handshake(asio::ssl::stream_base::client);
  if (tls_error == boost::beast::error::timeout)
    co_return fail(opening_timed_out(OpeningStep::TlsHandshake, endpoint, limit));
  if (tls_error) co_return app_error(tls::tls_handshake_error(ssl, tls_error));
  co_return AppResult<void>{};
}

}  // namespace quorvane::ws
