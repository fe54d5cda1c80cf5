#pragma once
// A value produced on the broker thread for a coroutine that waits for it.
// The coroutine starts a job with a Reply and awaits the call; the broker
// thread hands the value to the Reply, which resumes the coroutine on its
// own executor.
//
// - A waiting coroutine may be cancelled (Asio cancellation, the shutdown's
//   among them): it resumes at once with nothing, and the value that comes
//   later is dropped where it is produced (a channel opened for nobody is
//   then released, which closes it).
// - A Reply dropped without a value (the thread stopped before the job
//   ran) resumes the coroutine with nothing too, and says so.
//
// Asio's own tools do not serve: a thread that is not an Asio executor
// has nothing to post to but the waiter's executor, and the waiter must be
// able to leave before the value exists.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "agents/common/src/async/pending_handler.hpp"

namespace quorvane::rabbitmq {

namespace call_detail {

using Handler = async::PendingHandler<boost::system::error_code>;

template <class T>
class CallState : public std::enable_shared_from_this<CallState<T>> {
 public:
  // Parks the waiter's handler, before the job that answers it starts; a
  // cancellation reaches cancel().
  void wait(Handler handler) {
    std::lock_guard lock(mutex_);
    handler.cancel_through(this->weak_from_this(), 1);
    handler_ = std::move(handler);
  }

  void set(T value) {
    Handler handler;
    std::optional<T> unused;  // destroyed outside the lock when nobody waits any more
    {
      std::lock_guard lock(mutex_);
      if (value_ || abandoned_) {
        unused.emplace(std::move(value));
      } else {
        value_.emplace(std::move(value));
        handler = std::move(handler_);
      }
    }
    if (handler) handler.complete({});
  }

  void drop() {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      if (value_ || dropped_) return;
      dropped_ = true;
      handler = std::move(handler_);
    }
    if (handler) handler.complete(boost::asio::error::broken_pipe);
  }

  void cancel(std::uint64_t) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      handler = std::move(handler_);
    }
    if (handler) handler.complete(boost::asio::error::operation_aborted);
  }

  // After the waiter resumed: the value, if it came (and was not cancelled).
  std::optional<T> take(bool cancelled) {
    std::optional<T> out;
    std::lock_guard lock(mutex_);
    if (cancelled) {
      abandoned_ = true;
    } else {
      out = std::move(value_);
    }
    value_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  Handler handler_;
  std::optional<T> value_;
  bool dropped_ = false;
  bool abandoned_ = false;
};

// Drops the call when the last copy of its Reply goes without a value.
template <class T>
struct Sender {
  explicit Sender(std::shared_ptr<CallState<T>> s) : state(std::move(s)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() { state->drop(); }
  std::shared_ptr<CallState<T>> state;
};

}  // namespace call_detail

// Where the broker thread puts a call's value. Copies share the call; the
// first value given counts.
template <class T>
class Reply {
 public:
  explicit Reply(std::shared_ptr<call_detail::CallState<T>> state)
      : sender_(std::make_shared<call_detail::Sender<T>>(std::move(state))) {}

  void operator()(T value) const { sender_->state->set(std::move(value)); }

 private:
  std::shared_ptr<call_detail::Sender<T>> sender_;
};

// How a call ended without a value.
enum class CallLoss : std::uint8_t {
  Cancelled,  // the waiter was cancelled
  Dropped,    // the broker thread let go of the Reply unanswered
};

template <class T>
struct CallOutcome {
  std::optional<T> value;
  CallLoss loss = CallLoss::Cancelled;  // when there is no value
};

// Runs `start(reply)` (which must hand the Reply to the broker thread) and
// waits for the value.
template <class T, class Start>
boost::asio::awaitable<CallOutcome<T>> await_call(Start start) {
  auto state = std::make_shared<call_detail::CallState<T>>();
  auto* raw = state.get();
  auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
  // The initiation captures a plain pointer (g++ 12 mishandles non-trivial
  // initiation copies); the coroutine's reference keeps the state alive.
  // The waiter parks before the job starts, so no value can pass it by.
  auto [error] = co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [raw, &start](auto handler) {
        raw->wait(call_detail::Handler(std::move(handler)));
        start(Reply<T>(raw->shared_from_this()));
      },
      token);
  CallOutcome<T> outcome;
  outcome.value = state->take(error == boost::asio::error::operation_aborted);
  if (!outcome.value) outcome.loss = error == boost::asio::error::broken_pipe ? CallLoss::Dropped : CallLoss::Cancelled;
  co_return outcome;
}

}  // namespace quorvane::rabbitmq
