// The main loop on the main context of a real run time, with the alert
// channel fed from the worker pool, scripted keys and a recording display.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "src/driver/main_loop.hpp"
#include "src/driver/runtime.hpp"
#include "tests/support/async_test_support.hpp"
#include "tests/support/driver_test_support.hpp"
#include "tools/quorvane-core/src/async/task.hpp"

namespace quorvane::driver {
namespace {

using namespace std::chrono_literals;
using testing::key_char;
using testing::RecordingDisplay;
using testing::ScriptedKeys;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Puts the sequence number n in the message of an Error event, so the receiver can check order
// with stoi.
consumer::ConsumerEvent numbered(int n) { return consumer::ConsumerEvent::Error{std::to_string(n)}; }

// The pieces of one loop, built on the main context of `runtime`.
struct Loop {
  // The one-hour default period means the timer gives its first tick, which is due at once, and
  // practically nothing after it within a test.
  explicit Loop(driver::Runtime& runtime, Clock::duration period = 1h)
      : channel(consumer::make_alert_channel()),
        signal(async::make_shutdown_signal()),
        waker(runtime.main_context().get_executor()),
        timer(period, Clock::now()),
        sources{timer, channel.second, keys, waker, signal.second, std::nullopt, driver::kShutdownGrace} {
    // The channel, the keys and the shutdown signal all wake the same Waker, so any of them
    // resumes the loop on the main context.
    channel.second.set_ready_callback(waker.remote());
    keys.set_wake(waker.remote());
    // The registration returned by on_set is stored for as long as the Loop exists.
    signal_wake = signal.second.on_set(waker.remote());
  }

  // Members are initialised in declaration order, so every object that sources refers to is
  // constructed before sources itself.
  std::pair<consumer::EventSender, consumer::EventReceiver> channel;
  std::pair<async::ShutdownSender, async::ShutdownReceiver> signal;
  driver::Waker waker;
  driver::RefreshTimer timer;
  ScriptedKeys keys;
  driver::LoopSources sources;
  async::Registration signal_wake;
};

// Any status other than Sent throws, which ends the producer task with an exception.
asio::awaitable<void> send_all(consumer::EventSender tx, int count) {
  for (int i = 0; i < count; ++i) {
    const async::SendStatus status = co_await tx.send(numbered(i));
    if (status != async::SendStatus::Sent) throw std::runtime_error("send failed");
  }
}

// 200000 events from a worker while a 10 ms timer runs: every event once,
// in order, and no tick held off for long.
TEST(MainLoopSelect, ABurstLosesNothingWhileTheTimerKeepsItsPace) {
  constexpr int kEvents = 200000;
  constexpr auto kPeriod = 10ms;
  driver::Runtime runtime(2);
  Loop loop(runtime, kPeriod);
  // The producer runs on the worker pool while the loop runs on the main context, so events cross
  // between threads.
  auto producer = async::spawn(runtime.worker_executor(), "producer", send_all(std::move(loop.channel.first), kEvents));

  struct Seen {
    int next = 0;
    int faults = 0;
    std::vector<Clock::time_point> ticks;
    // A tick seen while 0 < next < kEvents arrived in the middle of the burst.
    int ticks_during_burst = 0;  // with some events taken and some not yet
    Clock::time_point start, end;
  };
  Seen seen = runtime.block_on([](Loop& l) -> asio::awaitable<Seen> {
    Seen s;
    s.start = Clock::now();
    for (;;) {
      driver::LoopTurn turn = co_await driver::main_loop_select(l.sources);
      // ChannelEnd arrives once the producer has released its sender and every queued event has
      // been taken.
      if (std::holds_alternative<driver::ChannelEnd>(turn)) break;
      if (std::holds_alternative<driver::TimerTick>(turn)) {
        s.ticks.push_back(Clock::now());
        if (s.next > 0 && s.next < kEvents) ++s.ticks_during_burst;
      }
      if (auto* event = std::get_if<consumer::ConsumerEvent>(&turn)) {
        // Each event's number must equal the count of events seen before it; any gap, duplicate or
        // reordering raises faults.
        if (std::stoi(std::get<consumer::ConsumerEvent::Error>(event->payload).message) != s.next) ++s.faults;
        ++s.next;
      }
    }
    s.end = Clock::now();
    co_return s;
  }(loop));

  EXPECT_EQ(seen.next, kEvents);
  EXPECT_EQ(seen.faults, 0);
  ASSERT_FALSE(seen.ticks.empty());
  // Every due tick was delivered: one per period since the start.
  const auto elapsed = seen.end - seen.start;
  // One tick per elapsed period, allowing one short: for example, 1 s at 10 ms is 100 periods and
  // needs at least 99 ticks.
  EXPECT_GE(static_cast<long>(seen.ticks.size()) + 1, static_cast<long>(elapsed / kPeriod));
  // The burst did not hold the ticks off until it was over.
  EXPECT_GE(seen.ticks_during_burst, 2) << "ticks held off during the burst";
  // The channel ends when the producer lets go of its sender, a moment
  // before its task is marked finished.
  EXPECT_TRUE(testing::eventually([&] { return producer.finished(); }));
}

// Runs the loop with the sending half of the shutdown signal, which a quit key sets.
asio::awaitable<driver::LoopExit> run(Loop& loop, display::DriverDisplay& display) {
  driver::LoopExit exit = co_await driver::run_main_loop(loop.sources, display, loop.signal.first);
  co_return exit;
}

// A time of day on one fixed calendar day, with optional nanoseconds.
UtcDateTime utc(int hours, int minutes, int seconds, std::uint32_t nanoseconds = 0) {
  using namespace std::chrono;
  return {sys_days{year{2024} / March / 8} + hours * 1h + minutes * 1min + seconds * 1s, nanoseconds};
}

// Articles are stamped one minute apart starting at 14:30. Their matched_keywords differ from the
// context's keywords, so the display call shows which list it received.
NewsContext news(std::string symbol, bool breaking, std::vector<std::string> headlines) {
  NewsContext context;
  context.symbol = std::move(symbol);
  context.has_breaking_news = breaking;
  context.keywords = {"EARNINGS"};
  context.news_sentiment = 0.5f;
  int minute = 30;
  for (auto& headline : headlines) {
    NewsContextArticle article;
    article.headline = std::move(headline);
    article.article_time = utc(14, minute++, 0);
    article.matched_keywords = {"not these"};
    context.articles.push_back(std::move(article));
  }
  return context;
}

std::vector<std::string> without_renders(const std::vector<std::string>& calls) {
  std::vector<std::string> kept;
  for (const auto& call : calls)
    if (call != "render") kept.push_back(call);
  return kept;
}

TEST(MainLoop, HandsEachEventToTheDisplayAndEndsWithTheChannel) {
  driver::Runtime runtime(1);
  Loop loop(runtime);
  consumer::EventSender& tx = loop.channel.first;
  std::vector<consumer::ConsumerEvent> events;
  row::AlertRow row;
  row.symbol = "AAPL";
  events.emplace_back(consumer::ConsumerEvent::FeedAlert{row});
  events.emplace_back(consumer::ConsumerEvent::News{news("AAPL", true, {"First", "Second", "Third"})});
  events.emplace_back(consumer::ConsumerEvent::News{news("TSLA", false, {"Ignored"})});
  events.emplace_back(consumer::ConsumerEvent::News{news("MSFT", true, {})});
  events.emplace_back(consumer::ConsumerEvent::Connected{});
  events.emplace_back(consumer::ConsumerEvent::Disconnected{});
  events.emplace_back(consumer::ConsumerEvent::Error{"consuming failed"});
  events.emplace_back(consumer::ConsumerEvent::Evaluated{EvaluatedAlert{}});
  for (auto& event : events) ASSERT_EQ(tx.try_send(event), async::SendStatus::Sent);
  // Releasing the sender ends the channel once the eight queued events have been handled.
  tx.release();

  RecordingDisplay display;
  EXPECT_EQ(runtime.block_on(run(loop, display)), driver::LoopExit::ChannelEnded);
  EXPECT_FALSE(loop.signal.second.is_set());

  // Only four of the eight events reach the display: the feed alert, the two breaking news
  // contexts and the evaluated alert. TSLA has no breaking news, and Connected, Disconnected and
  // Error make no display call.
  const std::vector<std::string> calls = without_renders(display.calls);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "alert AAPL");
  EXPECT_EQ(calls[1], "news AAPL");
  EXPECT_EQ(calls[2], "news MSFT");
  EXPECT_EQ(calls[3].rfind("alert ", 0), 0u);  // the converted evaluated alert
  // A breaking context passes its first article's headline and time. MSFT, which has no articles,
  // passes a fixed headline and no time. Both pass the context's keywords.
  const std::vector<testing::NewsCall> expected = {
      {"AAPL", "First", "2024-03-08T14:30:00+00:00", {"EARNINGS"}, 0.5f},
      {"MSFT", "Breaking news available", std::nullopt, {"EARNINGS"}, 0.5f},
  };
  EXPECT_EQ(display.news, expected);
  // The first tick is due at once.
  EXPECT_NE(std::find(display.calls.begin(), display.calls.end(), "render"), display.calls.end());
}

TEST(MainLoop, AQuitKeySetsTheSignalAndLeavesAtOnce) {
  driver::Runtime runtime(1);
  Loop loop(runtime);
  loop.keys.type(key_char(U'x'));
  loop.keys.type({terminal::KeyCode::Other, 0, {}});
  loop.keys.type(key_char(U'C', {.shift = true, .control = true}));
  loop.keys.type(key_char(U'c', {.control = true}));
  // The loop leaves at one of the four keys before this one and reads no further, so 'q' is still
  // queued.
  loop.keys.type(key_char(U'q'));  // never read
  RecordingDisplay display;
  EXPECT_EQ(runtime.block_on(run(loop, display)), driver::LoopExit::QuitKey);
  EXPECT_TRUE(loop.signal.second.is_set());
  const terminal::KeyPoll left = loop.keys.poll();
  EXPECT_EQ(left.kind, terminal::KeyPoll::Kind::Key);
  EXPECT_EQ(left.key, key_char(U'q'));
}

// Ends the channel after the delay by releasing the sender from the worker pool.
asio::awaitable<void> end_after(consumer::EventSender tx, std::chrono::milliseconds delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  co_await timer.async_wait(asio::use_awaitable);
  tx.release();
}

TEST(MainLoop, TheEndOfTheKeysIsIgnoredWithoutSpinning) {
  driver::Runtime runtime(1);
  Loop loop(runtime, 50ms);
  // From now on the key source reports that it has ended, while the channel stays open for 300 ms.
  loop.keys.end();
  auto ender = async::spawn(runtime.worker_executor(), "ender", end_after(std::move(loop.channel.first), 300ms));
  RecordingDisplay display;
  EXPECT_EQ(runtime.block_on(run(loop, display)), driver::LoopExit::ChannelEnded);
  // About one poll per tick, not thousands.
  EXPECT_LT(loop.keys.polls(), 100);
}

TEST(MainLoop, LeavesAfterTheGraceOnceTheSignalIsSetWhileTheChannelStaysOpen) {
  driver::Runtime runtime(1);
  Loop loop(runtime);
  // The signal is set before the loop starts, and the sender stays in loop.channel.first, so only
  // the grace period can end the loop.
  loop.sources.grace = 200ms;
  async::ShutdownSender other = loop.signal.first;
  const auto set_at = Clock::now();
  other.send(true);
  RecordingDisplay display;
  EXPECT_EQ(runtime.block_on(run(loop, display)), driver::LoopExit::GraceOver);
  const auto waited = Clock::now() - set_at;
  // The lower bound leaves 10 ms of slack for timer and clock rounding.
  EXPECT_GE(waited, 190ms);
  EXPECT_LT(waited, 2s);
}

}  // namespace
}  // namespace quorvane::driver
