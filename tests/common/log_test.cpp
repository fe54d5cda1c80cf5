// What the logging facility makes of an event: the template is the
// program's text, its arguments and a message given whole may come from
// outside, and only the template's line breaks stay line breaks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/common/src/log.hpp"
#include "models/excerpt.hpp"
#include "tests/support/log_capture.hpp"

namespace quorvane::log {
namespace {

using Lines = std::vector<std::string>;

TEST(LogEvent, OnlyTheTemplatesLineBreaksStay) {
  struct Case {
    const char* name;
    std::function<void()> log;
    std::string line;
  };
  const std::string reason = "bye\r\n2026-01-01T00:00:00.000000Z  INFO forged";
  const Case cases[] = {
      {"a template's own line break", [] { warn("two\nlines"); }, "WARN two\nlines"},
      {"a text argument", [&] { error("closed: {}", reason); },
       "ERROR closed: bye\\u{d}\\u{a}2026-01-01T00:00:00.000000Z  INFO forged"},
      {"a template's and an argument's", [] { info("report:\n{}", std::string_view("a\nb")); },
       "INFO report:\na\\u{a}b"},
      {"a literal", [] { info("{}", "a\nb"); }, "INFO a\\u{a}b"},
      {"a character", [] { info("[{}]", '\n'); }, "INFO [\\u{a}]"},
      {"an excerpt", [] { info("{}", excerpt("a\nb" + std::string(300, 'x'))); },
       "INFO a\\u{a}b" + std::string(253, 'x') + "... (47 bytes left out)"},
      // A placeholder's width and precision apply to the text as it was.
      {"a width", [] { info("[{:>5}]", "a\nb"); }, "INFO [  a\\u{a}b]"},
      {"a precision", [] { info("[{:.2}]", "a\nb"); }, "INFO [a\\u{a}]"},
      // Numbers pass as they are, widths included.
      {"a dynamic width", [] { info("[{:>{}}]", "a\rb", 4); }, "INFO [ a\\u{d}b]"},
      {"numbers", [] { info("{} {:.1f} {:x} {}", -3, 2.25, 255u, true); }, "INFO -3 2.2 ff true"},
      // A text given whole cannot say which of its breaks are whose.
      {"a message given whole", [] { write(Level::Info, "Declared queue: a\nb\r"); },
       "INFO Declared queue: a\\u{a}b\\u{d}"},
      {"a message given whole without line breaks", [] { write(Level::Warn, "Consumer stream ended"); },
       "WARN Consumer stream ended"},
  };
  for (const Case& c : cases) {
    testing::InstalledLogCapture log(std::nullopt);
    c.log();
    EXPECT_EQ(log.sink.lines(), Lines{c.line}) << c.name;
  }
}

// The repeat rule's summary quotes a text given whole: escaped as well.
TEST(LogEvent, ASummaryOfATextGivenWholeKeepsItsBreaksEscaped) {
  testing::InstalledLogCapture log(RepeatRule{std::chrono::hours(1), 1});
  for (int i = 0; i < 3; ++i) write(Level::Info, "queue a\nb");
  write_repeat_summaries();
  EXPECT_EQ(log.sink.lines(), (Lines{"INFO queue a\\u{a}b", "INFO ... repeated 2 more times: queue a\\u{a}b"}));
}

}  // namespace
}  // namespace quorvane::log
