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
//
// Nor does a peer write lines of its own into the log. What comes from
// outside is told from the program's own text on the data: a template is
// the program's, its arguments are not (a peer's frame, a decoder's error,
// a close reason, a broker's reply, a value from the configuration file),
// and neither is a message given whole. Their line feeds and carriage
// returns are escaped ("\u{a}", "\u{d}"), so each stays on the line of the
// event that quotes it; a template's own line breaks are kept, as the
// program's multi-line texts are.

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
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
// is its own template for the repeat rule. It may hold outside text (a
// queue's name, say), so its line breaks are escaped.
void write(Level level, std::string_view message) noexcept;

// Writes at once every summary of repeats still being counted: before the
// process ends, so the last burst is not lost.
void write_repeat_summaries() noexcept;

// How the log writes a character it does not write as it is: "\u{1b}".
fmt::appender append_escape(fmt::appender out, char32_t c);

namespace detail {

void format_and_write(Level level, fmt::string_view format, fmt::format_args args) noexcept;

// `text` with its line feeds and carriage returns escaped.
fmt::appender append_line_breaks_escaped(fmt::appender out, std::string_view text);

// An argument of a template, formatted as its own type is (with the width,
// precision and other options its placeholder gives), then with its line
// breaks escaped.
template <class T>
struct Argument {
  const T& value;
};

// Numbers and enumerators hold no line break; they pass as they are, so a
// template may also take them as widths or precisions.
template <class T>
inline constexpr bool kPassesAsItIs = (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) || std::is_enum_v<T>;

template <class T>
decltype(auto) argument(const T& value) {
  if constexpr (kPassesAsItIs<T>) {
    return (value);
  } else {
    return Argument<T>{value};
  }
}

}  // namespace detail

template <class... Args>
void event(Level level, fmt::format_string<Args...> format, Args&&... args) noexcept {
  if (!enabled(level)) return;
  detail::format_and_write(level, format, fmt::make_format_args(detail::argument(args)...));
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

template <class T>
struct fmt::formatter<quorvane::log::detail::Argument<T>> : fmt::formatter<T> {
  auto format(const quorvane::log::detail::Argument<T>& argument, fmt::format_context& context) const {
    // The argument's own text first, in a buffer of the thread's, reused:
    // no allocation once it has grown. An argument's formatting never
    // logs, so it is never in use twice.
    thread_local fmt::memory_buffer text;
    text.clear();
    fmt::format_context own(fmt::appender(text), context.args(), context.locale());
    fmt::formatter<T>::format(argument.value, own);
    return quorvane::log::detail::append_line_breaks_escaped(context.out(), std::string_view(text.data(), text.size()));
  }
};
