#include "agents/common/src/async/shared_mutex.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <optional>
#include <variant>
#include <vector>

#include "agents/common/src/async/pending_handler.hpp"

namespace quorvane::async {

namespace shared_mutex_detail {

using SharedHandler = PendingHandler<boost::system::error_code, SharedLock>;
using UniqueHandler = PendingHandler<boost::system::error_code, UniqueLock>;

class State : public std::enable_shared_from_this<State> {
 public:
  // Queues a wait for shared (SharedHandler) or exclusive (UniqueHandler)
  // ownership; it is granted at once when nothing stands in its way.
  template <class Handler>
  void enqueue(Handler handler) {
    std::vector<Waiter> granted;
    {
      std::lock_guard guard(mutex_);
      const std::uint64_t id = ++last_id_;
      handler.cancel_through(weak_from_this(), id);
      waiters_.push_back({id, std::move(handler)});
      granted = grant();
    }
    complete(std::move(granted));
  }

  void unlock_shared() {
    std::vector<Waiter> granted;
    {
      std::lock_guard guard(mutex_);
      --readers_;
      granted = grant();
    }
    complete(std::move(granted));
  }

  void unlock() {
    std::vector<Waiter> granted;
    {
      std::lock_guard guard(mutex_);
      writer_ = false;
      granted = grant();
    }
    complete(std::move(granted));
  }

  // A cancelled wait leaves the queue; whoever waited behind it may now be
  // let in.
  void cancel(std::uint64_t id) {
    std::optional<Waiter> cancelled;
    std::vector<Waiter> granted;
    {
      std::lock_guard guard(mutex_);
      for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->id == id) {
          cancelled.emplace(std::move(*it));
          waiters_.erase(it);
          break;
        }
      }
      if (!cancelled) return;
      granted = grant();
    }
    std::visit([](auto& handler) { handler.complete(boost::asio::error::operation_aborted, {}); }, cancelled->handler);
    complete(std::move(granted));
  }

 private:
  struct Waiter {
    std::uint64_t id;
    std::variant<SharedHandler, UniqueHandler> handler;
  };

  // Takes the waiters that may enter now from the front of the queue and
  // counts them as holders, with the lock held.
  std::vector<Waiter> grant() {
    std::vector<Waiter> granted;
    while (!waiters_.empty() && !writer_) {
      Waiter& front = waiters_.front();
      const bool exclusive = std::holds_alternative<UniqueHandler>(front.handler);
      if (exclusive && readers_ > 0) break;
      if (exclusive) {
        writer_ = true;
      } else {
        ++readers_;
      }
      granted.push_back(std::move(front));
      waiters_.pop_front();
      if (exclusive) break;
    }
    return granted;
  }

  // Completes granted waits outside the lock, each with its guard.
  void complete(std::vector<Waiter> granted) {
    for (Waiter& waiter : granted) {
      if (auto* shared = std::get_if<SharedHandler>(&waiter.handler)) {
        shared->complete({}, SharedLock(shared_from_this()));
      } else {
        std::get<UniqueHandler>(waiter.handler).complete({}, UniqueLock(shared_from_this()));
      }
    }
  }

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
  std::uint64_t last_id_ = 0;
};

}  // namespace shared_mutex_detail

SharedLock& SharedLock::operator=(SharedLock&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

void SharedLock::unlock() {
  if (auto state = std::move(state_)) state->unlock_shared();
}

UniqueLock& UniqueLock::operator=(UniqueLock&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

void UniqueLock::unlock() {
  if (auto state = std::move(state_)) state->unlock();
}

SharedMutex::SharedMutex() : state_(std::make_shared<shared_mutex_detail::State>()) {}

namespace {

// As in ChannelSender::send: the initiation captures a plain pointer and
// its result is awaited into a variable before it is returned.
template <class Lock>
boost::asio::awaitable<Lock> acquire(std::shared_ptr<shared_mutex_detail::State> state) {
  using Handler = PendingHandler<boost::system::error_code, Lock>;
  auto* raw = state.get();
  auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
  auto [error, granted] = co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code, Lock)>(
      [raw](auto handler) { raw->enqueue(Handler(std::move(handler))); }, token);
  (void)error;
  co_return std::move(granted);
}

}  // namespace

boost::asio::awaitable<SharedLock> SharedMutex::lock_shared() { return acquire<SharedLock>(state_); }

boost::asio::awaitable<UniqueLock> SharedMutex::lock() { return acquire<UniqueLock>(state_); }

}  // namespace quorvane::async
