#pragma once
// A host name looked up with the system's resolver, in a way a cancellation
// (the shutdown's, see cancel_at_shutdown.hpp) ends at once.
//
// Why not Asio's resolver alone: it runs getaddrinfo on a thread of its
// own, and neither per-operation cancellation nor resolver.cancel() stops a
// lookup that has started: its completion still waits for getaddrinfo to
// return, which a resolver that gets no answer makes wait for many seconds.
// Here the lookup runs on, and the caller stops waiting for it: a cancelled
// lookup completes at once with operation_aborted, and its answer, when it
// comes, is dropped.
//
//   const auto [error, addresses] = co_await async::look_up<tcp>(host, "443", tcp::resolver::numeric_service);
//
// The calling coroutine must run on a strand or a single-threaded context
// (spawn() runs tasks on strands): the lookup's completion runs there too.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/basic_resolver.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"

namespace quorvane::async {

template <class Protocol>
struct LookupResult {
  boost::system::error_code error;
  // In the resolver's order.
  boost::asio::ip::basic_resolver_results<Protocol> addresses;
};

namespace lookup_detail {

// Shared with the lookup's completion, which may come after the caller
// has gone.
template <class Protocol>
struct Lookup {
  explicit Lookup(const boost::asio::any_io_executor& executor)
      : resolver(executor), done(executor, boost::asio::steady_timer::time_point::max()) {}

  boost::asio::ip::basic_resolver<Protocol> resolver;
  // Waited on by the caller; the completion cancels it.
  boost::asio::steady_timer done;
  std::optional<LookupResult<Protocol>> result;
};

}  // namespace lookup_detail

// Looks `host` and `service` up with `flags` (Asio's resolver flags; none
// are added, so a machine with only loopback addresses still finds
// "localhost"). An empty host goes to getaddrinfo as no name at all, which
// it answers with the loopback addresses: a caller that wants a name
// refuses an empty one first.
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
  const auto executor = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<lookup_detail::Lookup<Protocol>>(executor);
  lookup->resolver.async_resolve(
      host, service, flags,
      [lookup](const boost::system::error_code& error, asio::ip::basic_resolver_results<Protocol> addresses) {
        lookup->result.emplace(LookupResult<Protocol>{error, std::move(addresses)});
        lookup->done.cancel();
      });
  // Ends when the completion cancels it, or when the caller is cancelled.
  (void)co_await lookup->done.async_wait(asio::as_tuple(asio::use_awaitable));
  // A cancellation wins even when the answer came first: the answer's
  // completion can be queued ahead of the cancelled wait's, and a caller
  // that is being stopped must not go on to connect.
  const bool cancelled_meanwhile = co_await cancellation_requested();
  if (lookup->result && !cancelled_meanwhile) {
    result = std::move(*lookup->result);
    co_return result;
  }
  // A lookup not yet started on the resolver's thread then never runs.
  lookup->resolver.cancel();
  co_return result;
}

}  // namespace quorvane::async
