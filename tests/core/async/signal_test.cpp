/*
 * Tests the shutdown signal and cancel_at_shutdown. The signal is a boolean that starts false and
 * is set by send(true); cancel_at_shutdown runs a coroutine body and cancels its waits once the
 * signal is set. The signal tests cover send's result with and without a receiver and changed()
 * waits. A wait sees a write made before it, marks a write seen so the next wait needs a further
 * one, and ends with false once every sender is released. Other tests check on_set callbacks. The
 * cancel_at_shutdown tests use sleep_for, whose cancelled timer gives false instead of throwing,
 * so a cancelled body still returns normally.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>

#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"

namespace quorvane::async {
namespace {

using namespace std::chrono_literals;
using testing::kEventDeadline;
using testing::ready_within;
using testing::start;
namespace asio = boost::asio;

// The receiver is taken by value, so the coroutine frame owns it while changed() waits.
asio::awaitable<bool> wait_change(async::ShutdownReceiver rx) { co_return co_await rx.changed(); }

TEST(ShutdownSignal, StartsFalseAndSendStoresTrue) {
  auto [tx, rx] = async::make_shutdown_signal();
  EXPECT_FALSE(rx.is_set());
  EXPECT_TRUE(tx.send(true));
  EXPECT_TRUE(rx.is_set());
  // Twice is harmless.
  EXPECT_TRUE(tx.send(true));
  EXPECT_TRUE(rx.is_set());
}

TEST(ShutdownSignal, ASendWithoutAnyReceiverFails) {
  auto [tx, rx] = async::make_shutdown_signal();
  { async::ShutdownReceiver gone = std::move(rx); }
  // With the only receiver destroyed, send returns false.
  EXPECT_FALSE(tx.send(true));
}

TEST(ShutdownSignal, AWriteBeforeTheWaitIsStillSeen) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  tx.send(true);
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<int> {
    int changes = 0;
    const bool changed = co_await receiver.changed();  // the earlier write
    if (changed) ++changes;
    co_return changes;
  }(rx));
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  // The earlier write counts once: changed() completes at once instead of waiting for a further
  // write.
  EXPECT_EQ(waited.get(), 1);
}

TEST(ShutdownSignal, AWaitCompletesOnTheNextWriteAndMarksItSeen) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  std::atomic<int> stage{0};
  auto waited = start(pool, [](async::ShutdownReceiver receiver, std::atomic<int>& at) -> asio::awaitable<bool> {
    const bool first = co_await receiver.changed();
    at = 1;
    const bool second = co_await receiver.changed();
    co_return first&& second&& receiver.is_set();
  }(rx, stage));
  ASSERT_FALSE(ready_within(waited, 100ms));
  tx.send(true);
  // stage turning 1 shows that the first wait has completed, so the next check is about the second
  // wait.
  ASSERT_TRUE(testing::eventually([&] { return stage.load() != 0; }));
  // Seen: the second wait needs a further write.
  ASSERT_FALSE(ready_within(waited, 100ms));
  tx.send(true);
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  EXPECT_TRUE(waited.get());
}

TEST(ShutdownSignal, AWaitEndsWithFalseOnceEverySenderIsGone) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  async::ShutdownSender copy = tx;
  auto waited = start(pool, wait_change(rx));
  tx.release();
  // One sender of two is released; the copy still keeps the wait pending.
  ASSERT_FALSE(ready_within(waited, 100ms));
  copy.release();
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  // Releasing the last sender ends the wait with false rather than a change.
  EXPECT_FALSE(waited.get());
}

TEST(ShutdownSignal, OnSetFiresForAWriteOfTrueAndAtOnceWhenAlreadySet) {
  auto [tx, rx] = async::make_shutdown_signal();
  std::atomic<int> calls{0};
  auto registration = rx.on_set([&] { ++calls; });
  EXPECT_EQ(calls.load(), 0);
  tx.send(true);
  EXPECT_EQ(calls.load(), 1);
  auto late = rx.on_set([&] { calls += 10; });
  // The signal is already set, so the late callback runs during on_set: 1 + 10 = 11.
  EXPECT_EQ(calls.load(), 11);
  registration.reset();
  late.reset();
  tx.send(true);
  // Both registrations were reset, so this send reaches no callback.
  EXPECT_EQ(calls.load(), 11);
}

// A timer wait as a connection's step would make it: a cancellation is a
// result, not an exception.
asio::awaitable<bool> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  // as_tuple delivers the operation_aborted of a cancelled wait as a value, not an exception.
  const auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

asio::awaitable<int> slow_value(std::chrono::milliseconds duration) {
  co_await sleep_for(duration);
  co_return 42;
}

TEST(CancelAtShutdown, CancelsAPendingWaitWhenTheSignalIsSet) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<bool> {
    co_return co_await async::cancel_at_shutdown(receiver, sleep_for(60s));
  }(rx));
  ASSERT_FALSE(ready_within(waited, 100ms));
  const auto set_at = std::chrono::steady_clock::now();
  tx.send(true);
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  // Finishing within 500 ms of the send shows the 60 s timer was cancelled rather than left to run
  // out.
  EXPECT_LT(std::chrono::steady_clock::now() - set_at, 500ms);
  EXPECT_FALSE(waited.get());
}

// Every wait under it is cancelled, however deep, and the waits started
// after the cancellation (a close frame on the way out) run normally.
TEST(CancelAtShutdown, ReachesNestedWaitsAndLetsLaterWaitsRun) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<std::vector<bool>> {
    co_return co_await async::cancel_at_shutdown(
        receiver, [](async::ShutdownReceiver& signal) -> asio::awaitable<std::vector<bool>> {
          std::vector<bool> completed;
          completed.push_back(co_await [](async::ShutdownReceiver& inner) -> asio::awaitable<bool> {
            const bool slept = co_await sleep_for(60s);
            // A cancelled sleep gives false, so this inner result is false.
            co_return slept && !inner.is_set();
          }(signal));
          // This 10 ms wait starts after the cancellation and still completes with true, which
          // gives {false, true}.
          completed.push_back(co_await sleep_for(10ms));
          co_return completed;
        }(receiver));
  }(rx));
  ASSERT_FALSE(ready_within(waited, 100ms));
  tx.send(true);
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  EXPECT_EQ(waited.get(), (std::vector<bool>{false, true}));
}

TEST(CancelAtShutdown, GivesTheValueOfABodyThatEndsFirst) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<int> {
    co_return co_await async::cancel_at_shutdown(receiver, slow_value(10ms));
  }(rx));
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  EXPECT_EQ(waited.get(), 42);
  tx.send(true);  // after the end: harmless
}

// Set before the body starts: its first wait is cancelled at once.
TEST(CancelAtShutdown, ASignalSetBeforeTheStartCancelsTheFirstWait) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  tx.send(true);
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<bool> {
    co_return co_await async::cancel_at_shutdown(receiver, sleep_for(60s));
  }(rx));
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  // The 60 s sleep ended early with false.
  EXPECT_FALSE(waited.get());
}

TEST(CancelAtShutdown, PassesOnAnExceptionOfTheBody) {
  asio::thread_pool pool(2);
  auto [tx, rx] = async::make_shutdown_signal();
  auto waited = start(pool, [](async::ShutdownReceiver receiver) -> asio::awaitable<void> {
    co_await async::cancel_at_shutdown(receiver, []() -> asio::awaitable<void> {
      throw std::runtime_error("refused");
      // The co_return makes the lambda a coroutine, so the throw happens inside the awaited body
      // rather than when the lambda is called.
      co_return;
    }());
  }(rx));
  ASSERT_TRUE(ready_within(waited, kEventDeadline));
  EXPECT_THROW(waited.get(), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::async
