// Repeats of one log line: the first few written, then their count when
// the window ends; the rule's bookkeeping with the time given, then the
// facility that applies it, with its timer, its flush and its threads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agents/common/src/log.hpp"
#include "agents/common/src/log_repeats.hpp"
#include "tests/support/async_test_support.hpp"
#include "tests/support/log_capture.hpp"

namespace quorvane::log {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

struct Event {
  std::string key;
  std::chrono::milliseconds at;
};

// What the log shows of `events` under `rule`, as the facility writes it:
// the summaries of ended windows before each event, the event when it is
// written; at `end` the windows ended by then (or all of them, as at
// shutdown, when `flush` is set).
Lines transcript(RepeatRule rule, const std::vector<Event>& events, std::chrono::milliseconds end, bool flush = false) {
  RepeatSummary summary(rule);
  const RepeatSummary::Time start{};
  Lines lines;
  std::vector<RepeatSummary::Summary> due;
  const auto take_due = [&] {
    for (const auto& s : due) lines.push_back(s.text);
    due.clear();
  };
  for (const Event& event : events) {
    summary.take_ended(start + event.at, due);
    take_due();
    if (summary.admit(Level::Info, event.key, start + event.at) == RepeatSummary::Admission::Write)
      lines.push_back(event.key);
  }
  if (flush) {
    summary.take_all(due);
  } else {
    summary.take_ended(start + end, due);
  }
  take_due();
  return lines;
}

std::vector<Event> repeated(const std::string& key, int count, std::chrono::milliseconds from = 0ms,
                            std::chrono::milliseconds step = 1ms) {
  std::vector<Event> events;
  for (int i = 0; i < count; ++i) events.push_back({key, from + i * step});
  return events;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines times(const std::string& line, int count) { return Lines(static_cast<std::size_t>(count), line); }

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr RepeatRule kRule{std::chrono::seconds(10), 5};
const std::string kPing = "Received WS ping, sending WS pong";
const std::string kParse = "Failed to parse WebSocket message: {} - {}";

TEST(RepeatSummary, Table) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::chrono::milliseconds end;
    bool flush;
    Lines expected;
  };
  std::vector<Event> alternating;
  for (int i = 0; i < 7; ++i)
    alternating = alternating + repeated(kPing, 1, i * 2ms) + repeated(kParse, 1, i * 2ms + 1ms);
  Lines alternating_written;
  for (int i = 0; i < 5; ++i) alternating_written = alternating_written + Lines{kPing, kParse};
  std::vector<Event> templates;
  for (int i = 0; i < static_cast<int>(RepeatSummary::kMaxTemplates); ++i)
    templates = templates + repeated("line " + std::to_string(i), 1);
  const std::string long_text(300, 'x');

  const Case cases[] = {
      {"a burst that fits is written whole, no summary", repeated(kPing, 5), 20s, false, times(kPing, 5)},
      {"the first five, then the count at the window's end", repeated(kPing, 8), 10s, false,
       times(kPing, 5) + Lines{"... repeated 3 more times: " + kPing}},
      {"before the window's end nothing is summarised yet", repeated(kPing, 8), 9999ms, false, times(kPing, 5)},
      {"interleaved lines are counted each for itself", alternating, 20s, false,
       alternating_written + Lines{"... repeated 2 more times: " + kPing, "... repeated 2 more times: " + kParse}},
      {"an event at the window's end opens the next, after the summary", repeated(kPing, 7) + repeated(kPing, 1, 10s),
       20s, false, times(kPing, 5) + Lines{"... repeated 2 more times: " + kPing, kPing}},
      {"an event just before the window's end is still counted",
       repeated(kPing, 5) + repeated(kPing, 1, 9999ms) + repeated(kPing, 1, 10s), 30s, false,
       times(kPing, 5) + Lines{"... repeated 1 more times: " + kPing, kPing}},
      {"a lasting flood: five lines and a summary per window", repeated(kPing, 300, 0ms, 100ms), 40s, false,
       times(kPing, 5) + Lines{"... repeated 95 more times: " + kPing} + times(kPing, 5) +
           Lines{"... repeated 95 more times: " + kPing} + times(kPing, 5) +
           Lines{"... repeated 95 more times: " + kPing}},
      {"at shutdown an open window is summarised at once", repeated(kPing, 7), 1s, true,
       times(kPing, 5) + Lines{"... repeated 2 more times: " + kPing}},
      {"a text given whole is told from another by its start",
       repeated(long_text + "1", 3) + repeated(long_text + "2", 3), 10s, false,
       times(long_text + "1", 3) + times(long_text + "2", 2) +
           Lines{"... repeated 1 more times: " + std::string(RepeatSummary::kTemplateBytes, 'x')}},
      {"templates beyond the table's room are written, uncounted", templates + repeated("one more", 8), 10s, false,
       [&] {
         Lines lines;
         for (int i = 0; i < static_cast<int>(RepeatSummary::kMaxTemplates); ++i)
           lines.push_back("line " + std::to_string(i));
         return lines + times("one more", 8);
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(transcript(kRule, c.events, c.end, c.flush), c.expected) << c.name;
}

TEST(RepeatSummary, SummaryIsDueAtTheEndOfTheFirstWindowThatCounted) {
  RepeatSummary summary(kRule);
  const RepeatSummary::Time start{};
  EXPECT_EQ(summary.next_summary(), std::nullopt);
  EXPECT_EQ(summary.admit(Level::Warn, "a", start), RepeatSummary::Admission::Write);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(summary.admit(Level::Info, "b", start + 1s), RepeatSummary::Admission::Write);
  EXPECT_EQ(summary.next_summary(), std::nullopt);  // nothing counted yet
  EXPECT_EQ(summary.admit(Level::Info, "b", start + 2s), RepeatSummary::Admission::Write);
  EXPECT_EQ(summary.admit(Level::Info, "b", start + 2s), RepeatSummary::Admission::CountFirst);
  EXPECT_EQ(summary.admit(Level::Info, "b", start + 3s), RepeatSummary::Admission::Count);
  EXPECT_EQ(summary.next_summary(), start + 11s);
  std::vector<RepeatSummary::Summary> due;
  summary.take_ended(start + 11s, due);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].level, Level::Info);  // the level of the line it counts
  EXPECT_EQ(due[0].text, "... repeated 2 more times: b");
}

// Installed for one test; nothing is installed after it.
using Installed = testing::InstalledLogCapture;
using Capture = testing::LogCapture;

TEST(LogRepeats, SummaryOfABurstComesWhenItsWindowEndsWithoutAnotherLine) {
  Installed log(RepeatRule{200ms, 2});
  for (int i = 0; i < 10; ++i) warn("junk frame {}", i);
  debug("below the cut-off: {}", "neither written nor counted");
  EXPECT_EQ(log.sink.lines(), (Lines{"WARN junk frame 0", "WARN junk frame 1"}));
  // No further line: the facility's timer writes the count.
  EXPECT_TRUE(testing::eventually([&] { return log.sink.lines().size() == 3; })) << log.sink.lines().size();
  EXPECT_EQ(log.sink.lines().back(), "WARN ... repeated 8 more times: junk frame {}");
  // The next burst starts afresh.
  info("junk frame {}", 10);
  EXPECT_EQ(log.sink.lines().back(), "INFO junk frame 10");
}

TEST(LogRepeats, TextsGivenWholeAreTheirOwnTemplate) {
  Installed log(RepeatRule{1h, 1});
  write(Level::Info, "Reconnecting to WebSocket...");
  write(Level::Info, "Reconnecting to WebSocket...");
  write(Level::Info, "WebSocket stream ended");
  info("{}", "Reconnecting to WebSocket...");  // another template
  write_repeat_summaries();
  EXPECT_EQ(log.sink.lines(), (Lines{"INFO Reconnecting to WebSocket...", "INFO WebSocket stream ended",
                                     "INFO Reconnecting to WebSocket...",
                                     "INFO ... repeated 1 more times: Reconnecting to WebSocket..."}));
}

TEST(LogRepeats, PendingSummariesAreWrittenAtShutdownAndBeforeTheSinkIsReplaced) {
  auto log = std::make_unique<Installed>(RepeatRule{1h, 1});
  for (int i = 0; i < 3; ++i) info("Received WS ping, sending WS pong");
  write_repeat_summaries();
  EXPECT_EQ(log->sink.lines(), (Lines{"INFO Received WS ping, sending WS pong",
                                      "INFO ... repeated 2 more times: Received WS ping, sending WS pong"}));
  // Nothing twice.
  write_repeat_summaries();
  EXPECT_EQ(log->sink.lines().size(), 2u);

  for (int i = 0; i < 4; ++i) info("Received WS ping, sending WS pong");
  Capture next;
  install(&next, Level::Info, RepeatRule{1h, 1});
  EXPECT_EQ(log->sink.lines().back(), "INFO ... repeated 3 more times: Received WS ping, sending WS pong");
  EXPECT_TRUE(next.lines().empty());
  log.reset();
}

TEST(LogRepeats, WithoutARuleEveryLineIsWritten) {
  Installed log(RepeatRule{1h, 1});
  Capture every;
  install(&every, Level::Info);
  for (int i = 0; i < 20; ++i) info("Received WS ping, sending WS pong");
  EXPECT_EQ(every.lines().size(), 20u);
  install(&log.sink, Level::Info, RepeatRule{1h, 1});
}

TEST(LogRepeats, ThreadsLoggingOneLineAreCountedExactly) {
  Installed log(RepeatRule{1h, 3});
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) info("thread {} event {}", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  write_repeat_summaries();
  const Lines lines = log.sink.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back(),
            "INFO ... repeated " + std::to_string(kThreads * kEach - 3) + " more times: thread {} event {}");
}

}  // namespace
}  // namespace quorvane::log
