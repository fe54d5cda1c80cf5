#pragma once
// The shutdown signal: a watched boolean, false at start, that the quit keys
// and the interrupt task set and every consumer watches. Each write advances
// a version; a receiver's change wait completes as soon as the version has
// moved past the one it last saw, so a write made before the wait starts is
// still seen (level-triggered).
//
// Consumers run as Asio coroutines on a strand of the worker pool (see
// spawn() in async/task.hpp) and use it so:
//
//   if (shutdown_rx.is_set()) { log::info("Shutdown requested, ..."); co_return ...; }
//   bool open = co_await shutdown_rx.changed();      // a write, or every sender gone
//   auto connected = co_await until_shutdown(shutdown_rx, connect(...));
//   if (!connected) co_return ...;                   // abandoned: shutdown was set
//
// g++ 12 miscompiles three coroutine forms, which is why results go through
// a variable as above: a co_await inside an if or while condition whose
// branch co_returns (the program dies with SIGILL), "co_return co_await
// async_initiate(...)" (copies destroyed twice), and an aggregate temporary
// (Type{...} of a struct without constructors) inside a co_await
// expression (copied bit by bit, destroyed twice).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "tools/quorvane-core/src/async/callback_list.hpp"

namespace quorvane::async {

namespace shutdown_detail {
class State;
}

// The sending side (`shutdown_tx`). Copies count as further senders.
class ShutdownSender {
 public:
  ShutdownSender(const ShutdownSender& other);
  ShutdownSender& operator=(const ShutdownSender& other);
  ShutdownSender(ShutdownSender&& other) noexcept = default;
  ShutdownSender& operator=(ShutdownSender&& other) noexcept;
  ~ShutdownSender();

  // Stores `value`, advances the version and wakes every waiting receiver.
  // Stores nothing and returns false when no receiver is left.
  bool send(bool value);

  // Drops this sender now (as its destructor would).
  void release();

 private:
  friend std::pair<ShutdownSender, class ShutdownReceiver> make_shutdown_signal();
  explicit ShutdownSender(std::shared_ptr<shutdown_detail::State> state);
  std::shared_ptr<shutdown_detail::State> state_;
};

// The receiving side (`shutdown_rx`). Copies are further receivers, each
// with its own idea of what it has seen.
class ShutdownReceiver {
 public:
  ShutdownReceiver(const ShutdownReceiver& other);
  ShutdownReceiver& operator=(const ShutdownReceiver& other);
  ShutdownReceiver(ShutdownReceiver&& other) noexcept = default;
  ShutdownReceiver& operator=(ShutdownReceiver&& other) noexcept;
  ~ShutdownReceiver();

  // The current value, at once; does not mark it as seen.
  bool is_set() const;

  // Completes when a value was written since this receiver last saw one
  // (at once if that has already happened) and marks it as seen: true. Also
  // completes, with false, once every sender is gone. Supports Asio
  // cancellation (a cancelled wait throws operation_aborted).
  boost::asio::awaitable<bool> changed();

  // Calls `callback` when true is written (at once, from this thread, when
  // it already has been). The callback runs on the writing thread outside
  // any lock and may run once more shortly after the registration was
  // dropped; keep it small and harmless.
  async::Registration on_set(std::function<void()> callback) const;

 private:
  friend std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();
  explicit ShutdownReceiver(std::shared_ptr<shutdown_detail::State> state);
  std::shared_ptr<shutdown_detail::State> state_;
  std::uint64_t seen_ = 0;
};

// A new signal, false, with one sender and one receiver.
std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal();

namespace shutdown_detail {

struct Abandon {
  boost::asio::cancellation_signal signal;
  // Touched only on the operation's executor.
  bool done = false;
  bool fired = false;
};

// Wrapped in an optional because co_spawn needs a default-constructible
// value for its failure path.
template <class T>
boost::asio::awaitable<std::optional<T>> run_marking_done(boost::asio::awaitable<T> operation,
                                                          std::shared_ptr<Abandon> abandon) {
  struct MarkDone {
    Abandon& abandon;
    ~MarkDone() { abandon.done = true; }
  } mark{*abandon};
  std::optional<T> value(co_await std::move(operation));
  co_return value;
}

}  // namespace shutdown_detail

// Runs `operation` and abandons it once the shutdown signal is set: its
// pending wait gets Asio's terminal cancellation (a socket connect, a TLS
// handshake, a timer, a channel send...). Result: the operation's value, or
// nothing when it was abandoned (or the signal was already set). An
// exception the operation throws for another reason is passed on.
//
// The calling coroutine must run on a strand or a single-threaded context
// (spawn() runs tasks on strands): the cancellation is delivered there.
template <class T>
boost::asio::awaitable<std::optional<T>> until_shutdown(
    const ShutdownReceiver& shutdown, boost::asio::awaitable<T> operation,
    boost::asio::cancellation_type type = boost::asio::cancellation_type::terminal) {
  namespace asio = boost::asio;
  if (shutdown.is_set()) co_return std::nullopt;
  const auto executor = co_await asio::this_coro::executor;
  auto abandon = std::make_shared<shutdown_detail::Abandon>();
  async::Registration registration = shutdown.on_set([executor, abandon, type] {
    asio::post(executor, [abandon, type] {
      if (abandon->done || abandon->fired) return;
      abandon->fired = true;
      abandon->signal.emit(type);
    });
  });
  auto [failure, value] = co_await asio::co_spawn(
      executor, shutdown_detail::run_marking_done(std::move(operation), abandon),
      asio::bind_cancellation_slot(abandon->signal.slot(), asio::as_tuple(asio::use_awaitable)));
  if (abandon->fired) co_return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(value);
}

// The same for an operation without a value: true when it completed, false
// when it was abandoned.
boost::asio::awaitable<bool> until_shutdown(
    const ShutdownReceiver& shutdown, boost::asio::awaitable<void> operation,
    boost::asio::cancellation_type type = boost::asio::cancellation_type::terminal);

}  // namespace quorvane::async
