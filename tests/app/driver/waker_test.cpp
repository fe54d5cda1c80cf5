// The main task's waker on a real context, woken from other threads.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/driver/waker.hpp"

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// How long one arm() + wait_until(now + `limit`) takes on `context`, with
// `before` run between the two and `during` on another thread once the
// wait has begun.
template <class Before, class During>
Clock::duration sleep_for(Clock::duration limit, Before before, During during) {
  asio::io_context context(1);
  driver::Waker waker(context.get_executor());
  const auto remote = waker.remote();
  // A wake-up before arm() is meant to be forgotten, so the other thread
  // starts only once the task has armed.
  std::atomic<bool> armed{false};
  auto slept = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<Clock::duration> {
        waker.arm();
        before(remote);
        armed.store(true);
        const auto start = Clock::now();
        co_await waker.wait_until(start + limit);
        co_return Clock::now() - start;
      },
      asio::use_future);
  std::thread other([&] {
    while (!armed.load()) std::this_thread::yield();
    during(remote);
  });
  context.run();
  other.join();
  return slept.get();
}

TEST(Waker, EndsTheSleepOnAWakeUpAndOnlyThen) {
  const auto nothing = [](const auto&) {};
  const auto wake = [](const auto& remote) { remote(); };
  const auto wake_twice = [](const auto& remote) { remote(), remote(); };
  const auto wake_later = [](const auto& remote) {
    std::this_thread::sleep_for(50ms);
    remote();
  };
  // Woken before the wait: no sleep at all, however long the deadline.
  EXPECT_LT(sleep_for(30s, wake, nothing), 10s);
  EXPECT_LT(sleep_for(30s, wake_twice, nothing), 10s);
  // Woken from another thread while asleep (or about to be).
  EXPECT_LT(sleep_for(30s, nothing, wake), 10s);
  EXPECT_LT(sleep_for(30s, nothing, wake_later), 10s);
  // Never woken: the deadline.
  EXPECT_GE(sleep_for(50ms, nothing, nothing), 50ms);
}

// A wake-up counts for the wait after it, not for a later arm().
TEST(Waker, AWakeUpBeforeArmDoesNotCutTheNextSleepShort) {
  asio::io_context context(1);
  driver::Waker waker(context.get_executor());
  auto slept = asio::co_spawn(
      context,
      [&]() -> asio::awaitable<Clock::duration> {
        waker.arm();
        waker.remote()();
        co_await waker.wait_until(Clock::now() + 30s);
        waker.arm();
        const auto start = Clock::now();
        co_await waker.wait_until(start + 50ms);
        co_return Clock::now() - start;
      },
      asio::use_future);
  context.run();
  EXPECT_GE(slept.get(), 50ms);
}

}  // namespace
}  // namespace quorvane::driver
