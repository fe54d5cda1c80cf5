#include "agents/common/src/log.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "agents/common/src/log_repeats.hpp"

namespace quorvane::log {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Sink*> g_sink{nullptr};
// 0: nothing is written.
std::atomic<std::uint8_t> g_most_verbose{0};
// A repeat rule is installed: events go through `Repeats`.
std::atomic<bool> g_summarising{false};

void write_to_sink(Level level, std::string_view message) noexcept {
  if (!enabled(level)) return;
  if (Sink* sink = g_sink.load(std::memory_order_acquire)) sink->write(level, message);
}

// The repeat rule's state, and the thread that writes a window's summary
// when it ends, so a burst's count is written even when no other line
// follows. Made once and never destroyed: a thread may log up to the
// process's end. Summaries are written under `mutex`, which also orders
// them with install().
struct Repeats {
  std::mutex mutex;
  std::condition_variable summary_due;  // a summary may be due sooner
  std::optional<RepeatSummary> summary;
  bool timer_started = false;
  std::vector<RepeatSummary::Summary> due;  // reused
};

Repeats& repeats() {
  static Repeats* const state = new Repeats();
  return *state;
}

void write_due(Repeats& state) {
  for (const RepeatSummary::Summary& summary : state.due) write_to_sink(summary.level, summary.text);
  state.due.clear();
}

void write_ended(Repeats& state, Clock::time_point now) {
  if (!state.summary || !state.summary->any_ended(now)) return;
  state.summary->take_ended(now, state.due);
  write_due(state);
}

void write_all(Repeats& state) {
  if (!state.summary) return;
  state.summary->take_all(state.due);
  write_due(state);
}

void timer_loop(Repeats& state) noexcept {
  try {
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
      const std::optional<Clock::time_point> next = state.summary ? state.summary->next_summary() : std::nullopt;
      if (next) {
        state.summary_due.wait_until(lock, *next);
      } else {
        state.summary_due.wait(lock);
      }
      write_ended(state, Clock::now());
    }
  } catch (...) {
    // Out of memory: summaries are then written at the next line of their
    // template and at the end.
  }
}

// Whether the event of `key` is written; summaries that are due go first.
bool admitted(Level level, std::string_view key) noexcept {
  if (!g_summarising.load(std::memory_order_acquire)) return true;
  Repeats& state = repeats();
  try {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.summary) return true;
    const Clock::time_point now = Clock::now();
    write_ended(state, now);
    switch (state.summary->admit(level, key, now)) {
      case RepeatSummary::Admission::Write: return true;
      case RepeatSummary::Admission::Count: return false;
      case RepeatSummary::Admission::CountFirst: break;
    }
    if (state.timer_started) {
      state.summary_due.notify_one();
    } else {
      // Tried once: without the thread, summaries come at the next line of
      // their template and at the end.
      state.timer_started = true;
      std::thread([&state] { timer_loop(state); }).detach();
    }
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace

void install(Sink* sink, Level most_verbose, std::optional<RepeatRule> rule) {
  Repeats& state = repeats();
  const std::lock_guard<std::mutex> lock(state.mutex);
  write_all(state);
  g_summarising.store(false, std::memory_order_release);
  g_most_verbose.store(0, std::memory_order_release);
  g_sink.store(sink, std::memory_order_release);
  state.summary.reset();
  if (sink != nullptr && rule) state.summary.emplace(*rule);
  g_summarising.store(state.summary.has_value(), std::memory_order_release);
  if (sink != nullptr) g_most_verbose.store(static_cast<std::uint8_t>(most_verbose), std::memory_order_release);
  state.summary_due.notify_one();
}

bool enabled(Level level) noexcept {
  return static_cast<std::uint8_t>(level) <= g_most_verbose.load(std::memory_order_acquire);
}

void write(Level level, std::string_view message) noexcept {
  if (!enabled(level)) return;
  if (message.find_first_of("\n\r") != std::string_view::npos) {
    // Escaped before the repeat rule sees it: the rule's summary quotes it.
    thread_local fmt::memory_buffer escaped;
    escaped.clear();
    try {
      detail::append_line_breaks_escaped(fmt::appender(escaped), message);
    } catch (...) {
      return;
    }
    message = std::string_view(escaped.data(), escaped.size());
  }
  if (!admitted(level, message)) return;
  write_to_sink(level, message);
}

void write_repeat_summaries() noexcept {
  Repeats& state = repeats();
  try {
    const std::lock_guard<std::mutex> lock(state.mutex);
    write_all(state);
  } catch (...) {
  }
}

fmt::appender append_escape(fmt::appender out, char32_t c) {
  return fmt::format_to(out, "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

fmt::appender detail::append_line_breaks_escaped(fmt::appender out, std::string_view text) {
  for (;;) {
    const std::size_t line_break = text.find_first_of("\n\r");
    const std::string_view kept = text.substr(0, line_break);
    out = std::copy(kept.begin(), kept.end(), out);
    if (line_break == std::string_view::npos) return out;
    out = append_escape(out, static_cast<unsigned char>(text[line_break]));
    text.remove_prefix(line_break + 1);
  }
}

void detail::format_and_write(Level level, fmt::string_view format, fmt::format_args args) noexcept {
  // Before formatting: a counted event costs no more than the count.
  if (!admitted(level, std::string_view(format.data(), format.size()))) return;
  // One buffer per thread, reused: no allocation once it has grown.
  thread_local fmt::memory_buffer buffer;
  buffer.clear();
  try {
    fmt::vformat_to(fmt::appender(buffer), format, args);
  } catch (...) {
    return;
  }
  write_to_sink(level, std::string_view(buffer.data(), buffer.size()));
}

}  // namespace quorvane::log
