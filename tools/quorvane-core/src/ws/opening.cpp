// Under the sanitizers g++ 12 takes the results of the connection's steps
// (tuples in optionals, moved out of coroutine frames) for uninitialised;
// the warning is placed in the library headers, so it is off from the top.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tools/quorvane-core/src/ws/opening.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <tuple>

#include "tools/quorvane-core/src/tls/openssl_client.hpp"

namespace quorvane::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAsTuple = asio::as_tuple(asio::use_awaitable);

// Asio's resolver ignores per-operation cancellation; cancelling the
// resolver itself ends the lookup at once, so an abandoned opening does
// not wait for it.
asio::awaitable<std::tuple<error_code, tcp::resolver::results_type>> resolve(tcp::resolver& resolver,
                                                                             const WsEndpoint& endpoint) {
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.slot().is_connected()) state.slot().assign([&resolver](asio::cancellation_type) { resolver.cancel(); });
  auto flags = tcp::resolver::numeric_service;
  if (endpoint.host_is_address) flags |= tcp::resolver::numeric_host;
  auto result = co_await resolver.async_resolve(endpoint.host, std::to_string(endpoint.port), flags, kAsTuple);
  co_return result;
}

}  // namespace

asio::awaitable<StepResult> connect_tcp(ConnectionTcp& socket, const WsEndpoint& endpoint,
                                        const async::ShutdownReceiver& shutdown_rx) {
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto resolved = co_await async::until_shutdown(shutdown_rx, resolve(resolver, endpoint));
  if (!resolved) co_return Step::Abandoned;
  const auto& [resolve_error, addresses] = *resolved;
  if (resolve_error)
    co_return app_error(fmt::format("Failed to look up {}: {}", endpoint.host, resolve_error.message()));

  auto connected = co_await async::until_shutdown(shutdown_rx, socket.async_connect(addresses, kAsTuple));
  if (!connected) co_return Step::Abandoned;
  const auto& [connect_error, address] = *connected;
  (void)address;
  if (connect_error)
    co_return app_error(
        fmt::format("Failed to connect to {}:{}: {}", endpoint.host, endpoint.port, connect_error.message()));
  co_return Step::Done;
}

asio::awaitable<StepResult> secure_tls(ConnectionTls& tls, const WsEndpoint& endpoint,
                                       const async::ShutdownReceiver& shutdown_rx) {
  SSL* ssl = tls.native_handle();
  AppResult<void> named = tls::expect_server_name(ssl, endpoint.host, endpoint.host_is_address);
  if (!named) co_return fail(std::move(named).error());
  auto secured =
      co_await async::until_shutdown(shutdown_rx, tls.async_handshake(asio::ssl::stream_base::client, kAsTuple));
  if (!secured) co_return Step::Abandoned;
  const auto& [tls_error] = *secured;
  if (tls_error) co_return app_error(tls::tls_handshake_error(ssl, tls_error));
  co_return Step::Done;
}

}  // namespace quorvane::ws
