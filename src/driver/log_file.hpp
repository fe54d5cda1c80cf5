#pragma once
// The log file: every event at INFO and above as one line appended to
// "/tmp/quorvane.log",
//
//   2024-03-01T14:30:05.123456Z  INFO Using WebSocket consumer
//
// with colour sequences unless NO_COLOR is set. Each line is formatted in a
// buffer of the writing thread and written with one write(2) under the
// sink's lock, so lines of different threads never mix; the file is opened
// with O_APPEND, so every line lands at its end.

#include <fmt/format.h>

#include <unistd.h>
#include <cstddef>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/log.hpp"

namespace quorvane::driver {

inline constexpr std::string_view kLogFilePath = "/tmp/quorvane.log";

// Every line holds at most this much of message whatever a message holds
// (cut before escaping): beyond it, the line ends with how many bytes were
// left out.
inline constexpr std::size_t kMaxLogMessageBytes = 64 * 1024;

// Appends the line of one event at `now` (UTC), line feed included. The
// message's characters unsafe for a terminal (models/unsafe_code_points.hpp:
// controls, bidi controls, zero-width characters, line and paragraph
// separators) other than line feed and tab are escaped (ESC as "\u{1b}",
// U+202E as "\u{202e}") and ill-formed UTF-8 becomes U+FFFD, so a text
// received from the network can neither colour the file, nor drive nor
// reorder the terminal of whoever reads it. A line feed in a message
// continues the entry on a new line: the facility (log.hpp) has escaped
// those that came from outside, so the ones left are the program's own.
void format_log_line(fmt::memory_buffer& out, const std::timespec& now, log::Level level, std::string_view message,
                     bool colour);

class LogFileSink final : public log::Sink {
 public:
  // Writes to `fd`, which it owns from now on; the notice of a failed
  // write goes to `notice_fd`.
  LogFileSink(int fd, bool colour, int notice_fd = STDERR_FILENO) : fd_(fd), colour_(colour), notice_fd_(notice_fd) {}
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  // A failed write loses that line and writes one notice line, followed by
  // an empty line, to the notice descriptor; later events are written as
  // usual.
  void write(log::Level level, std::string_view message) noexcept override;

 private:
  int fd_;
  bool colour_;
  int notice_fd_;
  std::mutex mutex_;
};

// `path` opened for appending, created with mode 0600 when missing, or -1.
// The path sits in a folder anyone can write to, so the open never follows
// a symbolic link and never waits on a FIFO, and the result is kept only
// when it is a regular file owned by the running user.
int open_log_file(const std::string& path) noexcept;

// Colour stays on unless NO_COLOR (`value`, nullptr when unset) holds a
// non-empty, valid UTF-8 text.
bool log_colour(const char* no_color) noexcept;

struct LogSetup {
  std::string path{kLogFilePath};
  bool colour = true;
  int notice_fd = STDERR_FILENO;
  std::optional<log::RepeatRule> repeats = log::kRepeatRule;
};

// Opens the log file and installs logging at INFO and above into it, with
// the repeat rule (log.hpp) the program uses unless told otherwise. When
// the file cannot be opened, every event stays cut off and nothing is said.
// Returns whether logging is on. The sink lives until the process ends.
bool setup_logging(const LogSetup& setup);

// The program's set-up: the fixed path, colour from NO_COLOR.
void setup_logging();

}  // namespace quorvane::driver
