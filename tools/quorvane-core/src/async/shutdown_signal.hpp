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
//
// and they bound their waits with cancel_at_shutdown (cancel_at_shutdown.hpp).
//
// Why not Asio's own: 1.81 has no watched value; a channel or a timer used
// as one would lose the level-triggered "written since I last looked" that
// the consumers' pause relies on, and on_set() lets other code react on the
// writing thread without a waiting task of its own.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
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
  // completes, with false, once every sender is gone. A cancelled wait (Asio
  // cancellation, the shutdown's among them) completes with true and marks
  // nothing seen: a caller reads the value after every change anyway.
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

}  // namespace quorvane::async
