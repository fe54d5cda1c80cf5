/*
 * A mutex-guarded buffer between the broker thread, which calls push, end and fail, and one
 * reader, which calls take and wait. At most one waiting handler is stored, with an id, so
 * cancel() completes only the wait it was issued for. Each change that makes take() return
 * something other than Empty hands out the stored waiter and completes it after the lock is
 * released. Once a failure is set, nothing changes the state any more; after end(), push and fail
 * are ignored.
 */
#include "agents/common/src/rabbitmq/delivery_queue.hpp"

#include <boost/asio/error.hpp>

namespace quorvane::rabbitmq {

void DeliveryQueue::push(Delivery delivery) {
  Handler waiter;
  {
    std::lock_guard lock(mutex_);
    if (ended_ || failure_) return;
    // push never refuses because of size. The counts stay near the limits only if the caller
    // checks full() before pushing.
    bytes_ += delivery.size();
    items_.push_back(std::move(delivery));
    waiter = ready_waiter_locked();
  }
  if (waiter) waiter.complete({});
}

bool DeliveryQueue::full() const {
  std::lock_guard lock(mutex_);
  return full_locked();
}

void DeliveryQueue::end() {
  Handler waiter;
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    ended_ = true;
    waiter = ready_waiter_locked();
  }
  if (waiter) waiter.complete({});
}

void DeliveryQueue::fail(std::string error) {
  Handler waiter;
  std::deque<Delivery> dropped;  // released outside the lock
  {
    std::lock_guard lock(mutex_);
    if (failure_ || ended_) return;
    failure_ = std::move(error);
    dropped.swap(items_);
    bytes_ = 0;
    waiter = ready_waiter_locked();
  }
  if (waiter) waiter.complete({});
}

DeliveryQueue::Taken DeliveryQueue::take() {
  Taken taken;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) {
      // room is true only when this take crosses from full to not full. With 1024 items, one take
      // leaves 1023 and fires the callback; the next take leaves 1022 and does not.
      const bool was_full = full_locked();
      bytes_ -= items_.front().size();
      taken.kind = Taken::Kind::Delivery;
      taken.delivery.emplace(std::move(items_.front()));
      items_.pop_front();
      room = was_full && !full_locked();
    } else if (failure_) {
      taken.kind = Taken::Kind::Failed;
      // The error is copied, not moved, so every later take returns Failed with the same text.
      taken.error = *failure_;
    } else if (ended_) {
      taken.kind = Taken::Kind::Ended;
    }
  }
  // The callback runs outside the lock, so it may call full() without deadlocking on the
  // non-recursive mutex.
  if (room) room_again_();
  return taken;
}

void DeliveryQueue::wait(Handler handler) {
  {
    std::lock_guard lock(mutex_);
    if (items_.empty() && !failure_ && !ended_) {
      // Each wait gets a fresh id, so a cancel carrying the id of an earlier wait matches nothing.
      waiter_id_ = ++last_id_;
      handler.cancel_through(weak_from_this(), waiter_id_);
      waiter_ = std::move(handler);
      return;
    }
  }
  // When something is already there, the handler completes at once instead of being stored, so a
  // push that came first is not missed.
  handler.complete({});
}

void DeliveryQueue::cancel(std::uint64_t id) {
  Handler waiter;
  {
    std::lock_guard lock(mutex_);
    if (id != waiter_id_) return;
    waiter = std::move(waiter_);
  }
  if (waiter) waiter.complete(boost::asio::error::operation_aborted);
}

DeliveryQueue::Handler DeliveryQueue::ready_waiter_locked() {
  // Resetting the id means a cancel that arrives after this hand-off finds no match and completes
  // nothing.
  waiter_id_ = 0;
  return std::move(waiter_);
}

}  // namespace quorvane::rabbitmq
