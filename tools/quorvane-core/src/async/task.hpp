#pragma once
// Spawning tasks onto the worker pool. Asio's co_spawn with `detached`
// swallows a task's exception; spawn() instead reports it through the panic
// hook (which restores the terminal first), on the failing thread, and
// records the task as failed, so a task never vanishes silently.
//
//   TaskHandle<AppResult<void>> task = spawn(pool, "consumer", run(...));
//   task.on_finish([...] { wake the main task });
//   if (task.finished()) auto outcome = task.take_outcome();
//
// Each task runs on a strand of its own, so what it posts to its own
// executor (cancel_at_shutdown's cancellation, for one) never runs in parallel
// with it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "agents/common/src/panic.hpp"
#include "tools/quorvane-core/src/async/boxed.hpp"
#include "tools/quorvane-core/src/async/callback_list.hpp"

namespace quorvane::async {

template <class T>
struct TaskOutcome {
  using Value = Boxed<T>;
  std::optional<Value> value;  // the task returned this
  std::string panic_message;   // otherwise it threw: what the panic report said

  bool panicked() const { return !value.has_value(); }
};

namespace task_detail {

// The what() text of a thrown exception, for the panic report.
inline std::string exception_message(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

template <class T>
class State {
 public:
  void finish(TaskOutcome<T> outcome) {
    {
      std::lock_guard lock(mutex_);
      outcome_ = std::move(outcome);
      finished_ = true;
    }
    on_finish_->fire();
  }

  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  std::optional<TaskOutcome<T>> take() {
    std::lock_guard lock(mutex_);
    auto outcome = std::move(outcome_);
    outcome_.reset();
    return outcome;
  }

  async::Registration on_finish(std::function<void()> callback) {
    return on_finish_->add_or_fire(std::move(callback), [this] { return finished(); });
  }

 private:
  mutable std::mutex mutex_;
  bool finished_ = false;
  std::optional<TaskOutcome<T>> outcome_;
  std::shared_ptr<async::CallbackList> on_finish_ = std::make_shared<async::CallbackList>();
};

}  // namespace task_detail

// The handle of a spawned task. Dropping it leaves the task running.
template <class T>
class TaskHandle {
 public:
  TaskHandle() = default;

  bool finished() const { return state_ && state_->finished(); }

  // `callback` runs on the finishing thread when the task ends (at once,
  // here, when it already has). Keep it to a wake-up; it may run once more
  // shortly after the registration is dropped.
  async::Registration on_finish(std::function<void()> callback) const { return state_->on_finish(std::move(callback)); }

  // How the task ended, once it has; given out once.
  std::optional<TaskOutcome<T>> take_outcome() { return state_ ? state_->take() : std::nullopt; }

 private:
  template <class U>
  friend TaskHandle<U> spawn(const boost::asio::any_io_executor& executor, std::string name,
                             boost::asio::awaitable<U> task);
  explicit TaskHandle(std::shared_ptr<task_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<task_detail::State<T>> state_;
};

// Runs `task` on a new strand of `executor` (the worker pool). `name` names
// the task in a panic report.
template <class T>
TaskHandle<T> spawn(const boost::asio::any_io_executor& executor, std::string name, boost::asio::awaitable<T> task) {
  auto state = std::make_shared<task_detail::State<T>>();
  auto strand = boost::asio::make_strand(executor);
  boost::asio::co_spawn(
      strand, async::boxed(std::move(task)),
      [state, name = std::move(name)](std::exception_ptr failure, std::optional<typename TaskOutcome<T>::Value> value) {
        TaskOutcome<T> outcome;
        if (failure) {
          outcome.panic_message = task_detail::exception_message(failure);
          panic::report({name, outcome.panic_message});
        } else {
          outcome.value = std::move(value);
        }
        state->finish(std::move(outcome));
      });
  return TaskHandle<T>(std::move(state));
}

}  // namespace quorvane::async
