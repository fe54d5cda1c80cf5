#pragma once
// The logging interface every layer uses: an event is a level and a
// message. Where the lines go (the log file, its format and colours) is
// set up once by the program; until then, and when the log file could not
// be opened, every event is cut off before it is formatted.

#include <fmt/format.h>

#include <cstdint>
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

// Installs `sink` (which must live until the process ends; nullptr switches
// logging off) and the most verbose level written.
void install(Sink* sink, Level most_verbose);

// True when events of `level` are written.
bool enabled(Level level) noexcept;

// Writes an already formatted message when `level` is enabled.
void write(Level level, std::string_view message) noexcept;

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
