#pragma once
// Lets other threads wake the main task, which sleeps on one timer until
// its next deadline or a wake-up, whichever comes first.
//
// The main task calls arm(), then looks at its sources, then
// wait_until(deadline). A wake-up after arm() is never lost: either
// wait_until() sees it and does not sleep, or, once the timer wait has
// started, a posted cancel ends the sleep. Only a wake-up that finds the
// task asleep posts (once per sleep); any other costs one atomic exchange.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane::driver {

class Waker {
 public:
  explicit Waker(const boost::asio::any_io_executor& executor);

  // A thread-safe wake-up function; harmless after the waker is gone.
  std::function<void()> remote() const;

  void arm();

  // Sleeps until `deadline`, or not at all when woken since arm().
  boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  enum class Phase : std::uint8_t {
    Armed,     // looking at its sources
    Woken,     // woken since arm(): the next wait returns at once
    Sleeping,  // the timer wait has started: a wake-up cancels it
  };
  struct State {
    explicit State(const boost::asio::any_io_executor& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    std::atomic<Phase> phase{Phase::Armed};
  };
  static void wake(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::driver
