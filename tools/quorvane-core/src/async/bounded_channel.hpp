#pragma once
// A bounded first-in-first-out channel between tasks on any executors:
// many senders, one receiver.
//
// - A send completes at once while the queue has room and waits (without
//   blocking a thread) while it is full.
// - A receive yields the next item, or the end once every sender is gone and
//   the queue is empty.
// - Closing the receiving side (or dropping it) discards what is queued and
//   completes every waiting send at once with Closed; later sends fail the
//   same way.
// - A waiting send or receive honours Asio cancellation only while it has not
//   completed: a cancelled send has not delivered its item (Cancelled), a
//   cancelled receive has not taken one, so nothing is lost or duplicated.
//
// Why not Asio 1.81's concurrent_channel: it has no count of senders (the
// receiver could not see the end when the consumer task is gone), no ready
// callback for a loop that sleeps on several sources, and two defects that
// 1.82 fixed: try_send succeeds after cancel(), and close() loses the
// buffered messages a receiver had not taken yet.
//
// Do not race receive() against other waits with Asio's awaitable operators:
// an item that completed a losing branch would be dropped. A loop that waits
// on several sources polls try_receive() and sleeps until the ready callback
// wakes it.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/circular_buffer.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "agents/common/src/async/pending_handler.hpp"
#include "tools/quorvane-core/src/async/callback_list.hpp"

namespace quorvane::async {

enum class SendStatus : std::uint8_t {
  Sent,       // the item is queued (or handed to the waiting receiver)
  Closed,     // the receiving side is gone: the item was dropped
  Cancelled,  // the wait for room was cancelled (at shutdown): the item was dropped
};

template <class T>
struct TryReceived {
  enum class Status : std::uint8_t { Item, Empty, Ended };
  Status status = Status::Empty;
  std::optional<T> item;
};

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

namespace channel_detail {

using SendHandler = async::PendingHandler<boost::system::error_code, SendStatus>;

// A waiting receive gets its item through a slot in its own frame, so no
// event is moved through the handler.
using ReceiveHandler = async::PendingHandler<boost::system::error_code>;

template <class T>
class State : public std::enable_shared_from_this<State<T>> {
 public:
  explicit State(std::size_t capacity) : queue_(capacity) {}

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    ReceiveHandler receiver;
    ReadyCallback ready;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ > 0) return;
      if (receiver_) receiver = std::move(receiver_->handler), receiver_.reset();
      ready = ready_;
    }
    if (ready) (*ready)();
    if (receiver) receiver.complete({});
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Sends without waiting: Sent or Closed, or nothing (and `value` kept)
  // when the queue is full.
  std::optional<SendStatus> try_send(T& value) {
    Delivery delivery;
    {
      std::lock_guard lock(mutex_);
      delivery = offer(value);
    }
    return delivery.finish();
  }

  // The same, and a wait for room when the queue is full. Decided under one
  // lock: a receiver may empty the queue and start waiting at any moment,
  // so a send that found the queue full and looked again later would have
  // to hand its item to that receiver too.
  void send(T value, SendHandler handler) {
    Delivery delivery;
    {
      std::lock_guard lock(mutex_);
      delivery = offer(value);
      if (!delivery.status) {
        const std::uint64_t id = ++last_id_;
        handler.cancel_through(this->weak_from_this(), id);
        senders_waiting_.push_back({id, std::move(value), std::move(handler)});
      }
    }
    if (const std::optional<SendStatus> status = delivery.finish()) handler.complete({}, *status);
  }

  TryReceived<T> try_receive() {
    TryReceived<T> result;
    std::optional<SendWaiter> released;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        result.status = TryReceived<T>::Status::Item;
        result.item.emplace(std::move(queue_.front()));
        queue_.pop_front();
        if (!senders_waiting_.empty()) {
          released.emplace(std::move(senders_waiting_.front()));
          senders_waiting_.pop_front();
          queue_.push_back(std::move(released->value));
        }
      } else if (closed_ || senders_ == 0) {
        result.status = TryReceived<T>::Status::Ended;
      }
    }
    if (released) released->handler.complete({}, SendStatus::Sent);
    return result;
  }

  // Puts the next item into `*into` (nothing at the end), at once or when
  // one comes.
  void receive(ReceiveHandler handler, std::optional<T>* into) {
    TryReceived<T> now = try_receive();
    if (now.status != TryReceived<T>::Status::Empty) {
      *into = std::move(now.item);
      return handler.complete({});
    }
    std::unique_lock lock(mutex_);
    if (!queue_.empty() || closed_ || senders_ == 0) {
      lock.unlock();
      return receive(std::move(handler), into);
    }
    if (receiver_) throw std::logic_error("channel: only one receive may wait at a time");
    const std::uint64_t id = ++last_id_;
    handler.cancel_through(this->weak_from_this(), id);
    receiver_.emplace(ReceiveWaiter{id, std::move(handler), into});
  }

  void close() {
    std::deque<SendWaiter> released;
    ReceiveHandler receiver;
    ReadyCallback dropped;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      queue_.clear();
      released.swap(senders_waiting_);
      if (receiver_) receiver = std::move(receiver_->handler), receiver_.reset();
      dropped = std::move(ready_);
    }
    for (auto& waiter : released) waiter.handler.complete({}, SendStatus::Closed);
    if (receiver) receiver.complete({});
  }

  void set_ready_callback(std::function<void()> callback) {
    ReadyCallback replaced;  // released outside the lock
    std::lock_guard lock(mutex_);
    replaced = std::move(ready_);
    if (callback) ready_ = std::make_shared<const std::function<void()>>(std::move(callback));
  }

  // A cancelled wait ends with operation_aborted; a cancelled send has not
  // delivered its item.
  void cancel(std::uint64_t id) {
    ReceiveHandler receiver;
    {
      std::lock_guard lock(mutex_);
      if (receiver_ && receiver_->id == id) receiver = std::move(receiver_->handler), receiver_.reset();
    }
    if (receiver) return receiver.complete(boost::asio::error::operation_aborted);
    abort_sender(id, boost::asio::error::operation_aborted, SendStatus::Closed);
  }

 private:
  struct SendWaiter {
    std::uint64_t id;
    T value;
    SendHandler handler;
  };

  struct ReceiveWaiter {
    std::uint64_t id;
    ReceiveHandler handler;
    std::optional<T>* slot;  // in the waiting coroutine's frame
  };

  // Shared, so a sender can call it after releasing the lock while the
  // receiver replaces it.
  using ReadyCallback = std::shared_ptr<const std::function<void()>>;

  // Queues `value`, with the lock held. The ready callback to call once the
  // lock is released when the queue was empty: a receiver sleeps only after
  // it found the queue empty, so the later items of a burst need no wake-up.
  ReadyCallback push(T&& value) {
    const bool was_empty = queue_.empty();
    queue_.push_back(std::move(value));
    return was_empty ? ready_ : nullptr;
  }

  // What a send decided under the lock, and whom to tell once it is
  // released.
  struct Delivery {
    std::optional<SendStatus> status;  // nothing: the queue is full
    ReceiveHandler receiver;
    ReadyCallback ready;

    std::optional<SendStatus> finish() {
      if (ready) (*ready)();
      if (receiver) receiver.complete({});
      return status;
    }
  };

  // Hands `value` to the waiting receiver or queues it, with the lock held;
  // keeps it when the queue is full or others wait for room before it.
  Delivery offer(T& value) {
    Delivery delivery;
    if (closed_) {
      delivery.status = SendStatus::Closed;
    } else if (receiver_) {
      // A receiver waits only on an empty queue, so nobody waits for room.
      receiver_->slot->emplace(std::move(value));
      delivery.receiver = std::move(receiver_->handler);
      receiver_.reset();
      delivery.status = SendStatus::Sent;
    } else if (!queue_.full() && senders_waiting_.empty()) {
      delivery.ready = push(std::move(value));
      delivery.status = SendStatus::Sent;
    }
    return delivery;
  }

  void abort_sender(std::uint64_t id, boost::system::error_code error, SendStatus status) {
    std::optional<SendWaiter> aborted;
    {
      std::lock_guard lock(mutex_);
      for (auto it = senders_waiting_.begin(); it != senders_waiting_.end(); ++it) {
        if (it->id == id) {
          aborted.emplace(std::move(*it));
          senders_waiting_.erase(it);
          break;
        }
      }
    }
    if (aborted) aborted->handler.complete(error, status);
  }

  mutable std::mutex mutex_;
  boost::circular_buffer<T> queue_;
  std::deque<SendWaiter> senders_waiting_;
  std::optional<ReceiveWaiter> receiver_;
  ReadyCallback ready_;
  std::size_t senders_ = 1;
  bool closed_ = false;
  std::uint64_t last_id_ = 0;
};

}  // namespace channel_detail

template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  ChannelSender& operator=(const ChannelSender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      if (state_) state_->add_sender();
    }
    return *this;
  }
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { release(); }

  // co_await tx.send(item): Sent, or Closed when the receiving side is gone.
  // The one way a consumer hands over an event: straight in while the queue
  // has room, without suspending (a burst costs no trip through the
  // executor per event; Asio recycles the frame, so this costs no
  // allocation either), and a wait only while it is full. That wait is the
  // back-pressure: the consumer reads nothing more from its service until
  // the main loop takes an event, so what the service sends meanwhile stays
  // in the transport's bounded windows. A cancelled wait gives Cancelled. A
  // queue with room takes the item whatever the cancellation state says.
  boost::asio::awaitable<SendStatus> send(T value) {
    if (!state_) co_return SendStatus::Closed;
    if (auto status = state_->try_send(value)) co_return *status;
    // The coroutine's own reference keeps the state alive while it waits.
    // The initiation captures only a plain pointer and its result is not
    // co_returned straight from the co_await: g++ 12 destroys the
    // initiation's copies twice in "co_return co_await async_initiate(...)".
    const auto state = state_;
    auto* raw = state.get();
    auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    const auto [error, status] =
        co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code, SendStatus)>(
            [raw](auto handler, T* item) {
              raw->send(std::move(*item), channel_detail::SendHandler(std::move(handler)));
            },
            token, &value);
    const SendStatus result = error ? SendStatus::Cancelled : status;
    co_return result;
  }

  // Sends without waiting; nothing (and `value` untouched) when full.
  std::optional<SendStatus> try_send(T& value) { return state_ ? state_->try_send(value) : SendStatus::Closed; }

  // True once the receiving side is gone.
  bool is_closed() const { return !state_ || state_->closed(); }

  // Drops this sender now (the channel ends when the last one goes).
  void release() {
    if (auto state = std::move(state_)) state->remove_sender();
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(std::size_t capacity);
  explicit ChannelSender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // The next item without waiting, or Empty, or Ended.
  TryReceived<T> try_receive() {
    return state_ ? state_->try_receive() : TryReceived<T>{TryReceived<T>::Status::Ended, {}};
  }

  // co_await rx.receive(): the next item, or nothing at the end.
  boost::asio::awaitable<std::optional<T>> receive() {
    const auto state = state_;
    if (!state) co_return std::nullopt;
    // Without a wait when something is there: no post, no suspension.
    if (auto now = state->try_receive(); now.status != TryReceived<T>::Status::Empty) co_return std::move(now.item);
    auto* raw = state.get();
    std::optional<T> item;
    auto* into = &item;
    co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(boost::system::error_code)>(
        [raw, into](auto handler) { raw->receive(channel_detail::ReceiveHandler(std::move(handler)), into); },
        boost::asio::use_awaitable);
    co_return item;
  }

  // `callback` runs on a sending thread whenever an item goes into an empty
  // queue, and when the channel ends. A receiver that sleeps only after
  // try_receive() found the queue empty (since it last armed its wake-up)
  // misses none. Keep it to a wake-up; it may run once more shortly after
  // it was replaced. Replaces the previous one; an empty function removes
  // it.
  void set_ready_callback(std::function<void()> callback) {
    if (state_) state_->set_ready_callback(std::move(callback));
  }

  // Discards what is queued and fails every waiting and later send at once.
  void close() {
    if (auto state = std::move(state_)) state->close();
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(std::size_t capacity);
  explicit ChannelReceiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<channel_detail::State<T>> state_;
};

// A channel with room for `capacity` (at least 1) items.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<channel_detail::State<T>>(capacity == 0 ? 1 : capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace quorvane::async
