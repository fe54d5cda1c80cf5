#pragma once
// The one way a task's waits end at shutdown: a coroutine runs with a
// cancellation slot that the shutdown signal fires. Once the signal is set,
// whatever Asio operation the coroutine (or a coroutine it awaits) is
// waiting in completes with operation_aborted: a resolve, a socket connect,
// a TLS handshake, a read, a timer, a send on our channel, a change of the
// signal. The coroutine itself decides what the shutdown means: after each
// step it looks at `shutdown_rx.is_set()` and winds down (a close frame, a
// return value), so its results stay values, not exceptions.
//
//   const ConnectionResult result = co_await async::cancel_at_shutdown(shutdown_rx, connect_and_consume(...));
//
// The cancellation is posted to the coroutine's executor, so it runs only
// while the coroutine is suspended in a wait: a step that found the signal
// clear and then starts a wait is still cancelled, and a coroutine that looks
// at the signal after every wait never starts one that outlives it. A
// cancellation that comes while a wait's completion is already queued
// reaches no wait; the coroutine's cancellation state keeps it, and waits
// of our own that a step may run several of in a row (the QUIC
// connection's, a name lookup) look at that state before they park
// (cancellation_requested() below). Waits started after
// the cancellation by a coroutine that has seen the signal (the close
// frame on the way out) run normally: Asio's rule that a cancelled
// coroutine throws at its next co_await is switched off for it.
//
// Why not Asio's own tools: the awaitable operators and parallel_group race
// one wait against another, so bound to every step of a connection they
// spawn a child per step, and a channel item that completed the losing
// branch would be lost. They still serve where two waits really race (the
// pause between connections).
//
// The calling coroutine must run on a strand or a single-threaded context
// (spawn() runs tasks on strands).

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "tools/quorvane-core/src/async/boxed.hpp"
#include "tools/quorvane-core/src/async/callback_list.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"

namespace quorvane::async {

namespace cancel_detail {

struct Trigger {
  boost::asio::cancellation_signal signal;
  // Both touched only on the coroutine's executor.
  bool done = false;
  bool fired = false;
};

template <class T>
boost::asio::awaitable<std::optional<Boxed<T>>> run_cancellable(boost::asio::awaitable<T> body,
                                                                std::shared_ptr<Trigger> trigger) {
  struct MarkDone {
    Trigger& trigger;
    ~MarkDone() { trigger.done = true; }
  } mark{*trigger};
  co_await boost::asio::this_coro::throw_if_cancelled(false);
  std::optional<Boxed<T>> value = co_await boxed(std::move(body));
  co_return value;
}

}  // namespace cancel_detail

// True once the calling coroutine's waits are being cancelled, whether or
// not a wait was there to end when the cancellation came.
inline boost::asio::awaitable<bool> cancellation_requested() {
  const boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  co_return state.cancelled() != boost::asio::cancellation_type::none;
}

// Runs `body` to its end and gives its result; its waits are cancelled
// (terminal) once the signal is set. An exception of the body is passed on.
template <class T>
boost::asio::awaitable<T> cancel_at_shutdown(const ShutdownReceiver& shutdown, boost::asio::awaitable<T> body) {
  namespace asio = boost::asio;
  const auto executor = co_await asio::this_coro::executor;
  auto trigger = std::make_shared<cancel_detail::Trigger>();
  const Registration registration = shutdown.on_set([executor, trigger] {
    asio::post(executor, [trigger] {
      if (trigger->done || trigger->fired) return;
      trigger->fired = true;
      trigger->signal.emit(asio::cancellation_type::terminal);
    });
  });
  auto [failure, value] = co_await asio::co_spawn(
      executor, cancel_detail::run_cancellable(std::move(body), trigger),
      asio::bind_cancellation_slot(trigger->signal.slot(), asio::as_tuple(asio::use_awaitable)));
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) {
    T result(std::move(*value));
    co_return result;
  }
}

}  // namespace quorvane::async
