#pragma once
// Running a consumer in a test: its log lines, its events, and the
// shutdown signal in the test's hand.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agents/common/src/app_error.hpp"
#include "agents/common/src/log.hpp"
#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/async/bounded_channel.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer.hpp"

namespace quorvane::testing {

// A consumer's pause between attempts in a test: short, so reconnections
// show within a test.
inline constexpr std::chrono::milliseconds kTestPause{100};

// How soon a consumer's task asked to stop has ended, where a test claims
// it ends at once: far inside the 3 s the program gives its consumer
// before it stops waiting for it, so a stop that only ends through a
// timeout fails.
inline constexpr std::chrono::milliseconds kPromptTaskStop{1000};
// How soon after the request it ends, where a test claims the task has
// nothing at all to wait for (a pause, an opening the service holds).
inline constexpr std::chrono::milliseconds kImmediateTaskStop{500};

// Every log line, as "LEVEL text", DEBUG included.
class CapturedLog final : public log::Sink {
 public:
  CapturedLog() { log::install(this, log::Level::Debug); }
  ~CapturedLog() override { log::install(nullptr, log::Level::Info); }

  void write(log::Level level, std::string_view message) noexcept override {
    static constexpr const char* kNames[] = {"", "ERROR", "WARN", "INFO", "DEBUG"};
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(kNames[static_cast<int>(level)]) + " " + std::string(message));
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(std::string_view line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::size_t count(std::string_view line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // Lines that contain `text` anywhere.
  std::size_t containing(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
  }
  // Waits until `line` is among the lines (or `limit` has passed).
  bool wait_for(std::string_view line, std::chrono::milliseconds limit = kEventDeadline) const {
    return eventually([&] { return has(line); }, limit);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Lines one per line, for a failure message.
inline std::string describe_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// How many of `lines` start with `prefix`.
inline std::size_t count_prefixed(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}
inline bool has_prefixed(const std::vector<std::string>& lines, std::string_view prefix) {
  return count_prefixed(lines, prefix) > 0;
}

// "alert NVDA", "evaluated NVDA", "news NVDA", "connected",
// "disconnected", "error ...".
inline std::string describe(const consumer::ConsumerEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::FeedAlert>) return "alert " + e.row.symbol;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Evaluated>)
          return "evaluated " + e.alert.enriched.base.symbol;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::News>) return "news " + e.context.symbol;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Connected>) return "connected";
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Disconnected>) return "disconnected";
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Error>) return "error " + e.message;
      },
      event.payload);
}

// Makes the consumer under test, on the worker pool that then runs it.
using ConsumerMaker = std::function<boost::asio::awaitable<AppResult<consumer::ConsumerPtr>>()>;

// A consumer with the worker pool it is made on and runs on, the one owner
// of both, so that they end in the one safe order:
//
//   1. the pool stops: no handler runs any more, and no coroutine of the
//      consumer's resumes;
//   2. the consumer goes, and with it the threads it owns (the broker
//      client's), while the pool is still there: such a thread completes a
//      wait by posting to the waiter's pool and lets go of that pool's
//      executor only after the post, by which time the waiter may have run
//      on and its test ended; a pool destroyed before that thread is gone
//      is memory the thread still reads;
//   3. the pool goes, and with it every coroutine frame it still holds,
//      never to resume: the tasks the consumer detached that never end (the
//      broker's binding maintenance, which holds the broker client until
//      then) and a task that did not end when asked to.
//
// The consumer is made here, on this pool, never on another one: a pool
// that made the consumer and went away (made on a pool of its own for the
// making) is step 2 in the wrong order.
class PooledConsumer {
 public:
  // Throws when `make` fails or takes longer than 3 * kEventDeadline.
  explicit PooledConsumer(const ConsumerMaker& make) {
    AppResult<consumer::ConsumerPtr> made = run_within(*pool_, make(), 3 * kEventDeadline);
    if (!made) throw std::runtime_error("no consumer: " + made.error().report());
    consumer_ = std::move(made).value();
  }
  PooledConsumer(const PooledConsumer&) = delete;
  PooledConsumer& operator=(const PooledConsumer&) = delete;
  ~PooledConsumer() {
    halt();
    consumer_.reset();
    pool_.reset();
  }

  boost::asio::thread_pool& pool() { return *pool_; }
  consumer::Consumer& consumer() { return *consumer_; }
  // Step 1 alone, for an owner whose own members the consumer's task
  // writes to.
  void halt() {
    pool_->stop();
    pool_->join();
  }

 private:
  std::optional<boost::asio::thread_pool> pool_{std::in_place, 2};
  consumer::ConsumerPtr consumer_;
};

// A consumer's task as the main loop sees it: the channel's receiving side
// (`room` events), the signal's sending side, and how run() ended. At the
// end the task is asked to stop and waited for, and the pool halted before
// what the task writes to goes; the PooledConsumer, first of the members,
// goes last.
class ConsumerRun {
 public:
  explicit ConsumerRun(const ConsumerMaker& make, std::size_t room = consumer::kAlertChannelCapacity)
      : consumer_(make) {
    auto [tx, rx] = async::make_bounded_channel<consumer::ConsumerEvent>(room);
    auto [stop, watch] = async::make_shutdown_signal();
    events_ = std::move(rx);
    stop_ = std::move(stop);
    done_ = testing::start(consumer_.pool(), run(std::move(tx), std::move(watch)));
  }
  ConsumerRun(const ConsumerRun&) = delete;
  ConsumerRun& operator=(const ConsumerRun&) = delete;
  ~ConsumerRun() {
    stop_.send(true);
    events_.close();
    (void)ready_within(done_, kEventDeadline);
    consumer_.halt();
  }

  // The events received so far, described.
  const std::vector<std::string>& events() {
    for (auto next = events_.try_receive(); next.item; next = events_.try_receive())
      seen_.push_back(describe(*next.item));
    return seen_;
  }
  // Waits until `count` events have arrived (or `limit` has passed).
  const std::vector<std::string>& wait_events(std::size_t count, std::chrono::milliseconds limit = kEventDeadline) {
    (void)eventually([&] { return events().size() >= count; }, limit);
    return seen_;
  }
  // Waits until `event` is among the events (or `limit` has passed).
  bool wait_event(std::string_view event, std::chrono::milliseconds limit = kEventDeadline) {
    return eventually([&] { return std::find(events().begin(), events().end(), event) != events().end(); }, limit);
  }

  void shut_down() { stop_.send(true); }
  void close_channel() { events_.close(); }
  bool finished_within(std::chrono::milliseconds limit) { return ready_within(done_, limit); }
  // How run() ended, once finished_within() holds.
  const AppResult<void>& result() const { return *result_; }

 private:
  boost::asio::awaitable<void> run(consumer::EventSender tx, async::ShutdownReceiver rx) {
    AppResult<void> ended = co_await consumer_.consumer().run(std::move(tx), std::move(rx));
    result_.emplace(std::move(ended));
  }

  PooledConsumer consumer_;
  consumer::EventReceiver events_ = consumer::make_alert_channel().second;
  async::ShutdownSender stop_ = async::make_shutdown_signal().first;
  std::optional<AppResult<void>> result_;
  std::future<void> done_;
  std::vector<std::string> seen_;
};

}  // namespace quorvane::testing
