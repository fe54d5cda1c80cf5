#pragma once
// Which events of the log are written, under the repeat rule (RepeatRule in
// log.hpp), as system loggers summarise a line that repeats.
//
// "One line" is the template an event is formatted from, not its text: a
// peer that repeats one failure varies the text at will (each junk frame
// is another), never the template. The first `burst` events of a template
// within the window are written whole, so the log still shows examples;
// the others are only counted, and their count follows as one line when
// the window ends:
//
//   ... repeated 628 more times: Received WS ping, sending WS pong
//
// Each template has a window of its own, opened by its first event, so
// interleaved lines are summarised each for itself. Under a flood that
// lasts, every window ends with its summary and the next event opens the
// next window: the flood writes at most burst + 1 lines per window.
//
// Pure bookkeeping, with the time given: the facility (log.cpp) holds one
// under its lock, and writes the summaries.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/common/src/log.hpp"

namespace quorvane::log {

class RepeatSummary {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Templates counted at once. Templates are the program's own texts, a
  // few dozen; an event of one more is written, uncounted.
  static constexpr std::size_t kMaxTemplates = 64;
  // The start of a template that tells it from others (a text given whole
  // may be long).
  static constexpr std::size_t kTemplateBytes = 200;

  struct Summary {
    Level level;
    std::string text;
  };

  enum class Admission {
    Write,
    Count,
    // Counted, the first of its window: a summary is now due at the
    // window's end.
    CountFirst,
  };

  explicit RepeatSummary(RepeatRule rule) : rule_(rule) {}

  // What becomes of the event of `key` at `now`. Windows that have ended
  // by `now` must have been taken first (take_ended), and `now` never goes
  // back.
  Admission admit(Level level, std::string_view key, Time now);

  // True when a window has ended by `now`.
  bool any_ended(Time now) const { return !windows_.empty() && windows_.front().end <= now; }
  // Closes the windows that have ended by `now`, appending the summaries
  // of those that counted events.
  void take_ended(Time now, std::vector<Summary>& out);
  // Closes every window, ended or not, appending the summaries.
  void take_all(std::vector<Summary>& out);
  // The end of the first window that counted events: when a summary is due.
  std::optional<Time> next_summary() const;

 private:
  struct Window {
    std::string key;
    Level level;
    Time end;
    std::size_t written;
    std::size_t counted;
  };

  static void append_summary(const Window& window, std::vector<Summary>& out);

  RepeatRule rule_;
  // In the order they opened, which is the order they end.
  std::vector<Window> windows_;
};

}  // namespace quorvane::log
