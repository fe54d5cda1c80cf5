// The consumer task loop with scripted connection bodies: what it logs,
// which events it sends, how it pauses and how the shutdown signal ends it.

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "tests/support/consumer_test_support.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"

namespace quorvane::consumer {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::ConsumerRun;
namespace asio = boost::asio;

// Drives the consumer loop with scripted connection bodies and checks its log lines, its
// Disconnected and error events, its pause timing and how the shutdown signal ends it. A shared
// Script tells each attempt what to do and records how many attempts started and when;
// scripted_body turns it into a ConnectionBody. The loop runs in one of three ways: directly on a
// one-thread pool through loop_with, as a Consumer inside a ConsumerRun through LoopOver and
// loop_consumer, or as a LoopConsumer subclass with a set-up step. kTexts leaves both stream lines
// empty, so every failure kind falls back to its one error line.
constexpr consumer::ConsumerLoopTexts kTexts{"stop line",  "stop line",  {log::Level::Error, "error line: {}"},
                                             std::nullopt, std::nullopt, "reconnect line"};

// What each attempt of a scripted body does.
enum class Step { Fail, FailStream, EndStream, FailAfterSignal, StopConnected, StopBeforeConnected, WaitForSignal };

// Shared between the test and the body, which runs on a pool thread. attempts is atomic and
// started is only touched under mutex, so the test takes the lock before reading the timestamps.
struct Script {
  std::vector<Step> steps;  // the last one repeats
  // Incremented as each attempt starts, so it equals the number of body calls so far.
  std::atomic<int> attempts{0};
  std::vector<std::chrono::steady_clock::time_point> started;
  std::mutex mutex;
};

// Builds a body that plays script->steps in order, one per call, and returns the matching result.
// trigger is only used by FailAfterSignal and must then point to the sender of the signal the loop
// watches.
consumer::ConnectionBody scripted_body(std::shared_ptr<Script> script, async::ShutdownSender* trigger = nullptr) {
  return [script, trigger](consumer::EventSender&,
                           async::ShutdownReceiver& shutdown_rx) -> asio::awaitable<consumer::ConnectionResult> {
    // Post-increment makes attempt zero-based while the messages count from one: the first call
    // reads step 0 and reports "attempt 1".
    const int attempt = script->attempts++;
    {
      std::lock_guard lock(script->mutex);
      script->started.push_back(std::chrono::steady_clock::now());
    }
    // Clamping repeats the last step: with three steps, the fifth call (attempt 4) takes index 2.
    // steps must not be empty, since size() - 1 would wrap.
    const Step step = script->steps[std::min<std::size_t>(attempt, script->steps.size() - 1)];
    switch (step) {
      case Step::Fail: co_return app_error("attempt " + std::to_string(attempt + 1) + " failed");
      case Step::FailStream:
        // FailStream and EndStream wrap the error in a ConnectionFailure with a kind, which picks
        // the stream_failed or stream_ended line when the texts have one.
        co_return fail(consumer::ConnectionFailure(AppError("attempt " + std::to_string(attempt + 1) + " failed"),
                                                   consumer::FailureKind::StreamFailed));
      case Step::EndStream:
        co_return fail(consumer::ConnectionFailure(AppError("attempt " + std::to_string(attempt + 1) + " ended"),
                                                   consumer::FailureKind::StreamEnded));
      // Sets the signal from inside the attempt and then fails with an error whose outer context
      // "refused" wraps "inner cause". The test uses it to see which message the loop logs and
      // that the pause is skipped.
      case Step::FailAfterSignal: trigger->send(true); co_return fail(AppError("inner cause").context("refused"));
      case Step::StopConnected: co_return consumer::ConnectionStop::WhileConnected;
      case Step::StopBeforeConnected: co_return consumer::ConnectionStop::BeforeConnected;
      // Stays connected until the signal is set, checking again after each change, so a script
      // ending in this step parks the loop until shut_down.
      case Step::WaitForSignal:
        while (!shutdown_rx.is_set()) co_await shutdown_rx.changed();
        co_return consumer::ConnectionStop::WhileConnected;
    }
    // Only reached for a value outside the enumeration; every listed step returns above.
    co_return app_error("unreachable");
  };
}

// The coroutine's parameters live in its frame; a lambda's captures would
// not outlive the lambda.
asio::awaitable<void> run_loop(consumer::ConnectionBody body, std::chrono::nanoseconds pause,
                               consumer::ConsumerLoopTexts texts, consumer::EventSender tx,
                               async::ShutdownReceiver rx) {
  // The loop is built on each call with the given texts and pause; run returns only when the loop
  // ends, which here needs a stop result or the signal.
  const consumer::ConsumerLoop loop(texts, pause);
  co_await loop.run(std::move(tx), std::move(rx), std::move(body));
}

// Returns a callable that takes the alert sender and the shutdown receiver, so a test can make its
// own channel and signal and start the loop on a pool; the body is copied into each run.
auto loop_with(consumer::ConnectionBody body, std::chrono::nanoseconds pause,
               consumer::ConsumerLoopTexts texts = kTexts) {
  return [body = std::move(body), pause, texts](consumer::EventSender tx, async::ShutdownReceiver rx) {
    return run_loop(body, pause, texts, std::move(tx), std::move(rx));
  };
}

// The loop over `body` as a consumer, for a ConsumerRun.
class LoopOver final : public consumer::Consumer {
 public:
  LoopOver(consumer::ConnectionBody body, std::chrono::nanoseconds pause, consumer::ConsumerLoopTexts texts)
      : body_(std::move(body)), pause_(pause), texts_(texts) {}
  // Runs the loop to its end and always reports success, so a ConsumerRun's result says nothing
  // about failed attempts, which show only in logs and events.
  asio::awaitable<AppResult<void>> run(consumer::EventSender tx, async::ShutdownReceiver rx) override {
    co_await run_loop(body_, pause_, texts_, std::move(tx), std::move(rx));
    co_return AppResult<void>{};
  }

 private:
  consumer::ConnectionBody body_;
  std::chrono::nanoseconds pause_;
  consumer::ConsumerLoopTexts texts_;
};

// A ConsumerMaker that builds a fresh LoopOver, with its own copy of the body, each time
// ConsumerRun asks for one.
testing::ConsumerMaker loop_consumer(consumer::ConnectionBody body, std::chrono::nanoseconds pause,
                                     consumer::ConsumerLoopTexts texts = kTexts) {
  return [body = std::move(body), pause, texts]() -> asio::awaitable<AppResult<consumer::ConsumerPtr>> {
    co_return consumer::ConsumerPtr(std::make_unique<LoopOver>(body, pause, texts));
  };
}

// The signal is already set when the loop starts, so it logs the stop line at INFO and returns
// without calling the body.
TEST(ConsumerLoop, SignalSetBeforeTheFirstAttemptStopsWithTheStopLine) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::Fail};
  auto [stop, watch] = async::make_shutdown_signal();
  stop.send(true);
  auto [tx, rx] = consumer::make_alert_channel();
  asio::thread_pool pool(1);
  auto done = testing::start(pool, loop_with(scripted_body(script), 50ms)(std::move(tx), std::move(watch)));
  ASSERT_TRUE(testing::ready_within(done, testing::kEventDeadline));
  EXPECT_EQ(script->attempts, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO stop line"});
}

// Two failures, then a wait: each failure logs the error line and sends Disconnected, and once the
// pause has run out the reconnect line is logged before the next attempt.
TEST(ConsumerLoop, FailuresAreLoggedReportedAndRetriedAfterThePause) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::Fail, Step::Fail, Step::WaitForSignal};
  ConsumerRun run(loop_consumer(scripted_body(script), 150ms));
  EXPECT_EQ(run.wait_events(2), (std::vector<std::string>{"disconnected", "disconnected"}));
  ASSERT_TRUE(log.wait_for("INFO reconnect line"));
  // eventually waits for the third attempt, and the exact check after it shows the loop started no
  // fourth while parked in WaitForSignal.
  ASSERT_TRUE(testing::eventually([&] { return script->attempts >= 3; }));
  ASSERT_EQ(script->attempts, 3);
  run.shut_down();
  ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR error line: attempt 1 failed", "INFO reconnect line",
                                                   "ERROR error line: attempt 2 failed", "INFO reconnect line"}));
  // The pause counts from the Disconnected event, however many came before.
  std::lock_guard lock(script->mutex);
  // Timestamps are taken as each attempt starts, so each gap holds a full 150ms pause plus the
  // failing attempt.
  EXPECT_GE(script->started[1] - script->started[0], 150ms);
  EXPECT_GE(script->started[2] - script->started[1], 150ms);
}

// With a 30s pause, shutting down right after the first Disconnected must end the loop within a
// second. The reconnect line, written only when a pause runs out, never appears.
TEST(ConsumerLoop, TheSignalDuringThePauseEndsTheTaskAtOnceWithoutALine) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::Fail};
  ConsumerRun run(loop_consumer(scripted_body(script), 30s));
  ASSERT_EQ(run.wait_events(1), std::vector<std::string>{"disconnected"});
  const auto asked = std::chrono::steady_clock::now();
  run.shut_down();
  ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1000ms);
  EXPECT_EQ(script->attempts, 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR error line: attempt 1 failed"});
}

// A body that reports a stop ends the loop after that one attempt, with no Disconnected and no
// pause, even though the pause is 30s. Only BeforeConnected writes abandoned_line, at INFO, and an
// empty one writes nothing.
TEST(ConsumerLoop, HowAConnectionStoppedBySignalEnds) {
  struct Case {
    Step step;
    std::string_view abandoned_line;
    std::vector<std::string> lines;
  };
  for (const Case& c :
       {Case{Step::StopConnected, "stop line", {}}, Case{Step::StopBeforeConnected, "stop line", {"INFO stop line"}},
        // A consumer that abandons its opening without a word.
        Case{Step::StopBeforeConnected, "", {}}}) {
    CapturedLog log;
    auto script = std::make_shared<Script>();
    script->steps = {c.step};
    consumer::ConsumerLoopTexts texts = kTexts;
    // Each case sets its own abandoned_line on a copy of kTexts.
    texts.abandoned_line = c.abandoned_line;
    ConsumerRun run(loop_consumer(scripted_body(script), 30s, texts));
    ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
    EXPECT_EQ(log.lines(), c.lines);
    EXPECT_TRUE(run.events().empty());  // no Disconnected
    EXPECT_EQ(script->attempts, 1);
  }
}

// Each kind of failure goes in its own line when the consumer has one, in
// `failed` when it has not; a reported line also sends its message as an
// error event, before Disconnected.
TEST(ConsumerLoop, EachKindOfFailureIsWrittenWithItsLine) {
  struct Case {
    std::string name;
    consumer::ConsumerLoopTexts texts;
    std::vector<std::string> lines;
    std::vector<std::string> events;
  };
  // own gives each failure kind its own line. The third field, set for failed and stream_failed
  // but not for stream_ended, also sends the message as an "error <message>" event; hence five
  // events here against three with kTexts.
  consumer::ConsumerLoopTexts own = kTexts;
  own.failed = {log::Level::Error, "could not start: {}", true};
  own.stream_failed = consumer::FailureLine{log::Level::Error, "stream failed: {}", true};
  // Warn level and no placeholder, so "stream ended" is written without the message.
  own.stream_ended = consumer::FailureLine{log::Level::Warn, "stream ended"};
  const std::vector<Case> cases = {
      {"lines of its own",
       own,
       {"ERROR could not start: attempt 1 failed", "INFO reconnect line", "ERROR stream failed: attempt 2 failed",
        "INFO reconnect line", "WARN stream ended", "INFO reconnect line"},
       {"error attempt 1 failed", "disconnected", "error attempt 2 failed", "disconnected", "disconnected"}},
      {"one line for all",
       kTexts,
       {"ERROR error line: attempt 1 failed", "INFO reconnect line", "ERROR error line: attempt 2 failed",
        "INFO reconnect line", "ERROR error line: attempt 3 ended", "INFO reconnect line"},
       {"disconnected", "disconnected", "disconnected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto script = std::make_shared<Script>();
    // The four steps cover the plain, stream-failed and stream-ended kinds, then park the loop
    // until shut_down.
    script->steps = {Step::Fail, Step::FailStream, Step::EndStream, Step::WaitForSignal};
    ConsumerRun run(loop_consumer(scripted_body(script), 20ms, c.texts));
    EXPECT_EQ(run.wait_events(c.events.size()), c.events);
    // Waiting for the fourth attempt makes sure the third reconnect line is in the log before the
    // lines are compared.
    ASSERT_TRUE(testing::eventually([&] { return script->attempts == 4; }));
    run.shut_down();
    ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
    EXPECT_EQ(log.lines(), c.lines);
  }
}

// A consumer of the loop with a set-up step that succeeds or fails.
class SetUpConsumer final : public consumer::LoopConsumer {
 public:
  // Runs the loop with kTexts and a 20ms pause. set_up_result is what each set_up call returns,
  // and set_ups counts those calls for the test.
  SetUpConsumer(AppResult<void> set_up_result, std::shared_ptr<Script> script,
                std::shared_ptr<std::atomic<int>> set_ups)
      : LoopConsumer(kTexts, 20ms),
        set_up_result_(std::move(set_up_result)),
        body_(scripted_body(std::move(script))),
        set_ups_(std::move(set_ups)) {}

  // Returns the awaitable made by the scripted body without awaiting it here, so each connection
  // attempt is one step of the script.
  asio::awaitable<consumer::ConnectionResult> connect_and_consume(consumer::EventSender& tx,
                                                                  async::ShutdownReceiver& rx) override {
    return body_(tx, rx);
  }

 private:
  // Counts the call before returning the stored result, so a failing set-up still shows as one
  // call.
  asio::awaitable<AppResult<void>> set_up() override {
    ++*set_ups_;
    co_return set_up_result_;
  }

  AppResult<void> set_up_result_;
  consumer::ConnectionBody body_;
  std::shared_ptr<std::atomic<int>> set_ups_;
};

testing::ConsumerMaker set_up_consumer(AppResult<void> set_up_result, std::shared_ptr<Script> script,
                                       std::shared_ptr<std::atomic<int>> set_ups) {
  // Each new consumer gets the same Script and counter pointers, so the test reads what every
  // consumer did.
  return [set_up_result, script, set_ups]() -> asio::awaitable<AppResult<consumer::ConsumerPtr>> {
    co_return consumer::ConsumerPtr(std::make_unique<SetUpConsumer>(set_up_result, script, set_ups));
  };
}

// The set-up runs once, before the first attempt; when it fails the
// consumer ends with its error and makes no attempt.
TEST(LoopConsumer, TheSetUpRunsOnceAndAFailedOneEndsTheConsumer) {
  {
    SCOPED_TRACE("failed");
    CapturedLog log;
    auto script = std::make_shared<Script>();
    script->steps = {Step::WaitForSignal};
    auto set_ups = std::make_shared<std::atomic<int>>(0);
    // The error has context "Failed to set up" over the cause "no queue"; chain lists them from
    // outermost to innermost.
    ConsumerRun run(set_up_consumer(fail(AppError("no queue").context("Failed to set up")), script, set_ups));
    ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
    ASSERT_FALSE(run.result());
    EXPECT_EQ(run.result().error().chain(), (std::vector<std::string>{"Failed to set up", "no queue"}));
    EXPECT_EQ(*set_ups, 1);
    EXPECT_EQ(script->attempts, 0);
    // A failed set-up writes nothing to the log; its error only comes back as the result.
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
  }
  {
    SCOPED_TRACE("succeeded");
    CapturedLog log;
    auto script = std::make_shared<Script>();
    script->steps = {Step::Fail, Step::Fail, Step::WaitForSignal};
    auto set_ups = std::make_shared<std::atomic<int>>(0);
    ConsumerRun run(set_up_consumer(AppResult<void>{}, script, set_ups));
    // Three attempts with two failures between them show the set-up is not repeated on reconnect.
    ASSERT_TRUE(testing::eventually([&] { return script->attempts == 3; }));
    run.shut_down();
    ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
    ASSERT_TRUE(run.result());
    EXPECT_EQ(*set_ups, 1);
  }
}

// The body sets the signal itself; even with a 30s pause the loop must finish within
// kEventDeadline.
TEST(ConsumerLoop, ASignalSetDuringAFailingAttemptEndsTheTaskWithoutAPause) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::FailAfterSignal};
  auto [stop, watch] = async::make_shutdown_signal();
  auto [tx, rx] = consumer::make_alert_channel();
  asio::thread_pool pool(1);
  auto done = testing::start(pool, loop_with(scripted_body(script, &stop), 30s)(std::move(tx), std::move(watch)));
  ASSERT_TRUE(testing::ready_within(done, testing::kEventDeadline));
  // Only the outermost message; then Disconnected, and the change, not yet
  // seen, ends the pause at once.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR error line: refused"});
  // try_receive takes the event without waiting; the loop has already ended, so Disconnected must
  // be in the channel.
  auto event = rx.try_receive();
  ASSERT_TRUE(event.item);
  EXPECT_EQ(testing::describe(*event.item), "disconnected");
}

// Closing the receiving side leaves the loop's sends with no reader, yet it keeps retrying after
// each 20ms pause until shut_down.
TEST(ConsumerLoop, AClosedChannelDoesNotStopTheLoop) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::Fail, Step::Fail, Step::WaitForSignal};
  ConsumerRun run(loop_consumer(scripted_body(script), 20ms));
  run.close_channel();
  EXPECT_TRUE(testing::eventually([&] { return script->attempts >= 3; }));
  EXPECT_EQ(script->attempts, 3);
  run.shut_down();
  ASSERT_TRUE(run.finished_within(testing::kEventDeadline));
}

// release drops the only sender, so the signal can never be set and the loop never ends. The pause
// must still time out rather than return at once on the closed signal.
TEST(ConsumerLoop, WithoutAnySenderOfTheSignalThePauseStillRunsOut) {
  CapturedLog log;
  auto script = std::make_shared<Script>();
  script->steps = {Step::Fail};
  auto [stop, watch] = async::make_shutdown_signal();
  stop.release();
  auto [tx, rx] = consumer::make_alert_channel();
  asio::thread_pool pool(1);
  auto done = testing::start(pool, loop_with(scripted_body(script), 100ms)(std::move(tx), std::move(watch)));
  // The step list {Fail} repeats, so attempts keep coming every 100ms; four starts give three gaps
  // to check.
  ASSERT_TRUE(testing::eventually([&] { return script->attempts >= 4; }));
  // A whole pause before each new attempt, not a spin.
  {
    std::lock_guard lock(script->mutex);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_GE(script->started[i] - script->started[i - 1], 100ms) << i;
  }
  EXPECT_GE(log.count("INFO reconnect line"), 3u);
  // The loop cannot end on its own, so the test closes the channel and stops and joins the pool
  // itself.
  rx.close();
  pool.stop();
  pool.join();
}

// Takes the receiver by reference, so watch must outlive each started wait; the test keeps it for
// its whole body.
asio::awaitable<consumer::ReconnectWait> wait_select(async::ShutdownReceiver& rx, std::chrono::nanoseconds pause) {
  co_return co_await consumer::reconnect_wait_select(rx, pause);
}

TEST(ReconnectWaitSelect, ReportsWhicheverCameFirst) {
  asio::thread_pool pool(1);
  auto [stop, watch] = async::make_shutdown_signal();
  auto elapsed = testing::start(pool, wait_select(watch, 20ms));
  ASSERT_TRUE(testing::ready_within(elapsed, testing::kEventDeadline));
  // With no change to the signal, the 20ms wait reports Elapsed.
  EXPECT_EQ(elapsed.get(), consumer::ReconnectWait::Elapsed);

  // A 30s pause: not being ready after 50ms shows the wait is still blocked, and sending the
  // signal then wakes it with SignalChanged.
  auto changed = testing::start(pool, wait_select(watch, 30s));
  ASSERT_FALSE(testing::ready_within(changed, 50ms));
  stop.send(true);
  ASSERT_TRUE(testing::ready_within(changed, testing::kEventDeadline));
  EXPECT_EQ(changed.get(), consumer::ReconnectWait::SignalChanged);
  // The change is now seen: the next wait runs its course.
  auto again = testing::start(pool, wait_select(watch, 20ms));
  // The signal stays set, yet this wait reports Elapsed, so the wait reacts to changes, not to the
  // signal's state.
  ASSERT_TRUE(testing::ready_within(again, testing::kEventDeadline));
  EXPECT_EQ(again.get(), consumer::ReconnectWait::Elapsed);
}

}  // namespace
}  // namespace quorvane::consumer
