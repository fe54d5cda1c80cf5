/*
 * Tests spawn, which runs a coroutine on an executor under a name and returns a TaskHandle. The
 * cases are a returned value, a thrown exception that becomes a panic report carrying the task's
 * name, and on_finish on a task that has already finished. PanicCapture installs a panic hook for
 * one test and restores the previous hook on destruction. wait_for_outcome blocks on an on_finish
 * callback for up to the event deadline and then takes the outcome.
 */
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <future>
#include <string>

#include "agents/common/src/panic.hpp"
#include "tests/support/eventually.hpp"
#include "tools/quorvane-core/src/async/task.hpp"

namespace quorvane::async {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Captures panic reports for one test.
class PanicCapture {
 public:
  PanicCapture() {
    // The hook found here is kept so that the destructor can put it back.
    previous_ = panic::take_hook();
    panic::set_hook([this](const panic::PanicInfo& info) {
      // Reports may arrive from pool threads, so the list is guarded by the mutex.
      std::lock_guard lock(mutex_);
      reports_.push_back(std::string(info.thread) + ": " + std::string(info.message));
    });
  }
  ~PanicCapture() { panic::set_hook(std::move(previous_)); }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  panic::Hook previous_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

template <class T>
std::optional<async::TaskOutcome<T>> wait_for_outcome(async::TaskHandle<T>& task) {
  std::promise<void> done;
  auto registration = task.on_finish([&done, fired = std::make_shared<std::atomic<bool>>(false)] {
    // The shared flag makes any later firing a no-op, because a second set_value on the promise
    // would throw.
    if (!fired->exchange(true)) done.set_value();
  });
  // On timeout, nullopt is returned and take_outcome is never called.
  if (done.get_future().wait_for(testing::kEventDeadline) != std::future_status::ready) return std::nullopt;
  return task.take_outcome();
}

TEST(Spawn, ATaskThatReturnsGivesItsValue) {
  PanicCapture panics;
  asio::thread_pool pool(2);
  auto task = async::spawn(pool.get_executor(), "worker", []() -> asio::awaitable<int> { co_return 7; }());
  auto outcome = wait_for_outcome(task);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->panicked());
  EXPECT_EQ(*outcome->value, 7);
  EXPECT_TRUE(task.finished());
  EXPECT_TRUE(panics.reports().empty());
}

TEST(Spawn, ATaskThatThrowsIsReportedAndCountsAsFailed) {
  PanicCapture panics;
  asio::thread_pool pool(2);
  auto task = async::spawn(pool.get_executor(), "consumer", []() -> asio::awaitable<void> {
    throw std::runtime_error("boom");
    co_return;
  }());
  auto outcome = wait_for_outcome(task);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->panicked());
  EXPECT_EQ(outcome->panic_message, "boom");
  // The report is the task's name, a colon, then the exception message.
  EXPECT_EQ(panics.reports(), std::vector<std::string>{"consumer: boom"});
}

TEST(Spawn, OnFinishFiresAtOnceForAFinishedTask) {
  PanicCapture panics;
  asio::thread_pool pool(1);
  auto task = async::spawn(pool.get_executor(), "worker", []() -> asio::awaitable<void> { co_return; }());
  ASSERT_TRUE(wait_for_outcome(task));
  int calls = 0;
  auto registration = task.on_finish([&] { ++calls; });
  // For a finished task, the callback runs before on_finish returns.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorvane::async
