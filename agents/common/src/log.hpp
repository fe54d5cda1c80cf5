#pragma once
// The logging interface every layer uses: an event is a level and a
// message. Where the lines go (the log file, its format and colours) is
// set up once by the program; until then, and when the log file could not
// be opened, every event is cut off before it is formatted.
//
// A peer can make the program log a line for every message it sends (a
// ping, a frame that does not decode): the facility summarises repeats of
// one line (RepeatRule, log_repeats.hpp), so no peer decides how fast the
// log grows.

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quorvane::log {

// Ordered from the most to the least severe.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4 };

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes one event. Called from any thread; must not throw.
  virtual void write(Level level, std::string_view message) noexcept = 0;
};

// Of the events of one line (one template, or one text given whole) that
// start within `window` of the first, `burst` are written; the count of the
// others follows as one summary line when the window ends.
struct RepeatRule {
  std::chrono::steady_clock::duration window;
  std::size_t burst;
};

// The program's: a flood of one line writes at most six lines in ten
// seconds.
inline constexpr RepeatRule kRepeatRule{std::chrono::seconds(10), 5};

// Installs `sink` (which must live until the process ends; nullptr switches
// logging off), the most verbose level written, and the repeat rule (none:
// every event is written). The summaries still due go to the sink being
// replaced first.
void install(Sink* sink, Level most_verbose, std::optional<RepeatRule> repeats = std::nullopt);

// True when events of `level` are written.
bool enabled(Level level) noexcept;

// Writes an already formatted message when `level` is enabled; the message
// is its own template for the repeat rule.
void write(Level level, std::string_view message) noexcept;

// Writes at once every summary of repeats still being counted: before the
// process ends, so the last burst is not lost.
void write_repeat_summaries() noexcept;

namespace detail {
void format_and_write(Level level, fmt::string_view format, fmt::format_args args) noexcept;
}

template <class... Args>
void event(Level level, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!enabled(level)) return;
  detail::format_and_write(level, format, fmt::make_format_args(args...));
}

template <class... Args>
void error(fmt::format_string<Args...> format, Args&&... args) noexcept {
  event(Level::Error, format, std::forward<Args>(args)...);
}
template <class... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) noexcept {
  event(Level::Warn, format, std::forward<Args>(args)...);
}
template <class... Args>
void info(fmt::format_string<Args...> format, Args&&... args) noexcept {
  event(Level::Info, format, std::forward<Args>(args)...);
}
template <class... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) noexcept {
  event(Level::Debug, format, std::forward<Args>(args)...);
}

}  // namespace quorvane::log
