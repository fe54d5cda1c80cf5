#pragma once
// A fair reader-writer lock for coroutines: many readers or one writer,
// granted strictly in the order asked. A waiting writer holds back every
// reader that asks after it, so a stream of readers never starves it, and
// readers queued together behind a writer are let in together when it
// leaves.
//
//   async::SharedLock read = co_await mutex.lock_shared();
//   async::UniqueLock write = co_await mutex.lock();
//
// A wait honours Asio cancellation while it has not been granted: it then
// ends with an empty guard (check `owns_lock()`), and the lock was never
// held. A grant travels inside the completion, so a completion that is
// destroyed unrun (its executor gone) releases the lock with it.
//
// Why not Asio's own: Asio 1.81 has no lock for coroutines at all (its
// strands serialise handlers, not a critical section that spans waits),
// and a channel used as a semaphore has no shared mode.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace quorvane::async {

namespace shared_mutex_detail {
class State;
}

// Holds the lock in shared mode while it lives.
class SharedLock {
 public:
  SharedLock() = default;
  SharedLock(SharedLock&& other) noexcept : state_(std::move(other.state_)) {}
  SharedLock& operator=(SharedLock&& other) noexcept;
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
  ~SharedLock() { unlock(); }

  bool owns_lock() const { return state_ != nullptr; }
  void unlock();

 private:
  friend class shared_mutex_detail::State;
  explicit SharedLock(std::shared_ptr<shared_mutex_detail::State> state) : state_(std::move(state)) {}
  std::shared_ptr<shared_mutex_detail::State> state_;
};

// Holds the lock exclusively while it lives.
class UniqueLock {
 public:
  UniqueLock() = default;
  UniqueLock(UniqueLock&& other) noexcept : state_(std::move(other.state_)) {}
  UniqueLock& operator=(UniqueLock&& other) noexcept;
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;
  ~UniqueLock() { unlock(); }

  bool owns_lock() const { return state_ != nullptr; }
  void unlock();

 private:
  friend class shared_mutex_detail::State;
  explicit UniqueLock(std::shared_ptr<shared_mutex_detail::State> state) : state_(std::move(state)) {}
  std::shared_ptr<shared_mutex_detail::State> state_;
};

class SharedMutex {
 public:
  SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  // Completes once no writer holds the lock or waits ahead of this call.
  boost::asio::awaitable<SharedLock> lock_shared();
  // Completes once nobody holds the lock and nobody waits ahead of it.
  boost::asio::awaitable<UniqueLock> lock();

 private:
  std::shared_ptr<shared_mutex_detail::State> state_;
};

}  // namespace quorvane::async
