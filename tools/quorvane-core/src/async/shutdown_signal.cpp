/*
 * Implements the shutdown signal as one mutex-guarded State shared by every sender and receiver
 * handle. Copying a handle adds to the State's sender or receiver count, and releasing or
 * destroying it subtracts. A send stores the value, advances the version and completes the parked
 * waiters outside the lock; when the value is true it then fires the on_set callbacks. A
 * receiver's changed() hands its last seen version to wait_change. That either completes at once
 * or parks the handler under an id that cancel(id) can later remove.
 */
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <mutex>
#include <tuple>
#include <vector>

#include "agents/common/src/async/pending_handler.hpp"

namespace quorvane::async {

namespace shutdown_detail {

using ChangeHandler = async::PendingHandler<boost::system::error_code, bool, std::uint64_t>;

class State : public std::enable_shared_from_this<State> {
 public:
  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    std::vector<Waiter> woken;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex_);
      // Only the last sender's departure wakes the waiters, with changed=false. That false is how
      // changed() reports that every sender is gone. Earlier departures leave the waiters parked.
      if (--senders_ > 0) return;
      woken.swap(waiters_);
      version = version_;
    }
    // Completed after the lock is released, so that code a completion runs which calls back into
    // State does not try to take mutex_ a second time.
    for (auto& waiter : woken) waiter.handler.complete({}, false, version);
  }

  void add_receiver() {
    std::lock_guard lock(mutex_);
    ++receivers_;
  }

  void remove_receiver() {
    std::lock_guard lock(mutex_);
    --receivers_;
  }

  bool send(bool value) {
    std::vector<Waiter> woken;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex_);
      // With no receiver left, value_ and version_ stay as they are, no waiter wakes and no on_set
      // callback runs.
      if (receivers_ == 0) return false;
      value_ = value;
      // Pre-increment, so the first write gives version 1 while a new receiver's seen_ is 0. For
      // example: send(true) makes version_ 1, and a later wait_change(seen=0) completes at once
      // with changed=true, version 1.
      version = ++version_;
      woken.swap(waiters_);
    }
    for (auto& waiter : woken) waiter.handler.complete({}, true, version);
    // Only a write of true fires on_set, and only after the waiters were completed.
    if (value) on_set_->fire();
    return true;
  }

  bool value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

  async::Registration on_set(std::function<void()> callback) {
    return on_set_->add_or_fire(std::move(callback), [this] { return value(); });
  }

  // Completes at once when the version moved past `seen` or no sender is
  // left; otherwise parks the handler until the next write.
  void wait_change(ChangeHandler handler, std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    // changed is false only when the version still equals `seen` and no sender is left. For
    // example, seen 3, version_ 3, senders_ 0 completes with (false, 3).
    if (version_ != seen || senders_ == 0) {
      const bool changed = version_ != seen;
      const std::uint64_t version = version_;
      lock.unlock();
      handler.complete({}, changed, version);
      return;
    }
    // Ids start at 1, and each parked waiter gets a fresh one, so cancel() removes exactly this
    // waiter.
    const std::uint64_t id = ++last_id_;
    handler.cancel_through(weak_from_this(), id);
    waiters_.push_back({id, std::move(handler)});
  }

  // A cancelled change wait ends with operation_aborted.
  void cancel(std::uint64_t id) {
    ChangeHandler handler;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex_);
      for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        // A waiter already woken by send or remove_sender is no longer in the list, so handler
        // stays empty and nothing completes twice.
        if (it->id == id) {
          handler = std::move(it->handler);
          waiters_.erase(it);
          break;
        }
      }
      version = version_;
    }
    if (handler) handler.complete(boost::asio::error::operation_aborted, false, version);
  }

 private:
  struct Waiter {
    std::uint64_t id;
    ChangeHandler handler;
  };

  mutable std::mutex mutex_;
  bool value_ = false;
  std::uint64_t version_ = 0;
  std::size_t senders_ = 1;
  // Both counts start at one, for the sender and the receiver that make_shutdown_signal hands out;
  // the State's constructor is never followed by an add_*.
  std::size_t receivers_ = 1;
  std::vector<Waiter> waiters_;
  std::uint64_t last_id_ = 0;
  std::shared_ptr<async::CallbackList> on_set_ = std::make_shared<async::CallbackList>();
};

}  // namespace shutdown_detail

using shutdown_detail::State;

// Adds no sender: the State's initial count of one already covers this handle.
ShutdownSender::ShutdownSender(std::shared_ptr<State> state) : state_(std::move(state)) {}

ShutdownSender::ShutdownSender(const ShutdownSender& other) : state_(other.state_) {
  if (state_) state_->add_sender();
}

ShutdownSender& ShutdownSender::operator=(const ShutdownSender& other) {
  if (this != &other) {
    release();
    state_ = other.state_;
    if (state_) state_->add_sender();
  }
  return *this;
}

ShutdownSender& ShutdownSender::operator=(ShutdownSender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ShutdownSender::~ShutdownSender() { release(); }

void ShutdownSender::release() {
  // state_ is moved out first, so a later release() or the destructor finds it null and does not
  // decrement twice.
  if (auto state = std::move(state_)) state->remove_sender();
}

bool ShutdownSender::send(bool value) { return state_ && state_->send(value); }

ShutdownReceiver::ShutdownReceiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The copy starts from the same seen version as the original, so it does not see writes the
// original has already seen as new.
ShutdownReceiver::ShutdownReceiver(const ShutdownReceiver& other) : state_(other.state_), seen_(other.seen_) {
  if (state_) state_->add_receiver();
}

ShutdownReceiver& ShutdownReceiver::operator=(const ShutdownReceiver& other) {
  if (this != &other) {
    if (state_) state_->remove_receiver();
    state_ = other.state_;
    seen_ = other.seen_;
    if (state_) state_->add_receiver();
  }
  return *this;
}

ShutdownReceiver& ShutdownReceiver::operator=(ShutdownReceiver&& other) noexcept {
  if (this != &other) {
    if (state_) state_->remove_receiver();
    state_ = std::move(other.state_);
    seen_ = other.seen_;
  }
  return *this;
}

ShutdownReceiver::~ShutdownReceiver() {
  if (state_) state_->remove_receiver();
}

bool ShutdownReceiver::is_set() const { return state_ && state_->value(); }

boost::asio::awaitable<bool> ShutdownReceiver::changed() {
  // As in ChannelSender::send: the initiation captures a plain pointer
  // (g++ 12 mishandles non-trivial initiation copies); the coroutine's
  // reference keeps the state alive.
  const auto state = state_;
  auto* raw = state.get();
  auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
  // as_tuple turns a failure into the first tuple element instead of an exception, so a cancelled
  // wait arrives here as error = operation_aborted.
  auto [error, changed, version] =
      co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code, bool, std::uint64_t)>(
          [raw](auto handler, std::uint64_t seen) {
            raw->wait_change(shutdown_detail::ChangeHandler(std::move(handler)), seen);
          },
          token, seen_);
  // A cancelled wait has seen nothing; its caller reads the value anyway.
  if (error) co_return true;
  // The next changed() waits for a later version. For example: seen_ 0, one send makes version 1;
  // this call returns true and sets seen_ to 1, and the next call parks until version 2 or until
  // every sender is gone.
  seen_ = version;
  co_return changed;
}

async::Registration ShutdownReceiver::on_set(std::function<void()> callback) const {
  return state_->on_set(std::move(callback));
}

std::pair<ShutdownSender, ShutdownReceiver> make_shutdown_signal() {
  auto state = std::make_shared<State>();
  return {ShutdownSender(state), ShutdownReceiver(state)};
}

}  // namespace quorvane::async
