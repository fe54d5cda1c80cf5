#pragma once
// A host name looked up with the system's resolver, in a way a cancellation
// (the shutdown's, see cancel_at_shutdown.hpp) ends at once, and that the
// end of the program does not wait for.
//
// Why not Asio's resolver: it runs getaddrinfo on a thread of its own, and
// neither per-operation cancellation nor resolver.cancel() stops a lookup
// that has started: its completion still waits for getaddrinfo to return,
// which a resolver that gets no answer makes wait for many seconds, and
// the context's destruction joins that thread. Here the lookup runs on a
// thread nobody joins (lookup_service.hpp), and the caller stops waiting
// for it: a cancelled lookup completes at once with operation_aborted, and
// its answer, when it comes, is dropped. An empty host goes to the
// resolver as the empty name (system_lookup.hpp), not as "no name".
//
//   const auto [error, addresses] = co_await async::look_up<tcp>(host, "443", tcp::resolver::numeric_service);
//
// The calling coroutine must run on a strand or a single-threaded context
// (spawn() runs tasks on strands): the lookup's completion runs there too.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/basic_endpoint.hpp>
#include <boost/asio/ip/basic_resolver_results.hpp>
#include <boost/asio/ip/resolver_base.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <utility>
#include <vector>

#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/async/lookup_service.hpp"

namespace quorvane::async {

template <class Protocol>
struct LookupResult {
  boost::system::error_code error;
  // In the resolver's order.
  boost::asio::ip::basic_resolver_results<Protocol> addresses;
};

// Looks `host` and `service` up with `flags` (Asio's resolver flags; none
// are added, so a machine with only loopback addresses still finds
// "localhost"). Failures carry the error codes of Asio's resolver.
template <class Protocol>
boost::asio::awaitable<LookupResult<Protocol>> look_up(std::string host, std::string service,
                                                       boost::asio::ip::resolver_base::flags flags) {
  namespace asio = boost::asio;
  // Built before each co_return: g++ 12 mishandles aggregate temporaries in
  // a coroutine.
  LookupResult<Protocol> result;
  result.error = asio::error::operation_aborted;
  const bool cancelled = co_await cancellation_requested();
  if (cancelled) co_return result;
  LookupRequest request;
  request.host = host;
  request.service = service;
  request.flags = static_cast<int>(flags);
  request.socket_type = Protocol::v4().type();
  request.protocol = Protocol::v4().protocol();
  const auto executor = co_await asio::this_coro::executor;
  LookupAnswer answer = co_await async_look_up(executor, std::move(request), asio::use_awaitable);
  // A cancellation wins even when the answer came first: the answer's
  // completion can be queued ahead of the cancellation, and a caller that
  // is being stopped must not go on to connect.
  const bool cancelled_meanwhile = co_await cancellation_requested();
  if (cancelled_meanwhile) co_return result;
  result.error = answer.error;
  std::vector<asio::ip::basic_endpoint<Protocol>> endpoints;
  for (const FoundAddress& found : answer.addresses) endpoints.emplace_back(found.address, found.port);
  result.addresses =
      asio::ip::basic_resolver_results<Protocol>::create(endpoints.begin(), endpoints.end(), host, service);
  co_return result;
}

}  // namespace quorvane::async
