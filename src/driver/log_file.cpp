#include "src/driver/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "agents/common/src/os_error.hpp"
#include "models/excerpt.hpp"
#include "models/unsafe_code_points.hpp"
#include "models/utf8.hpp"

namespace quorvane::driver {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

struct LevelStyle {
  std::string_view text;  // five characters
  std::string_view colour;
};

LevelStyle style_of(log::Level level) {
  switch (level) {
    case log::Level::Error: return {"ERROR", "\x1b[31m"};
    case log::Level::Warn: return {" WARN", "\x1b[33m"};
    case log::Level::Info: return {" INFO", "\x1b[32m"};
    case log::Level::Debug: return {"DEBUG", "\x1b[34m"};
  }
  return {" INFO", "\x1b[32m"};
}

void append(fmt::memory_buffer& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }

// The line feeds that reach the sink are the program's own (the facility
// escapes those from outside, log.hpp) and continue an entry on the next
// line; tabs are harmless; every other character unsafe for a terminal is
// escaped.
bool is_escaped(char32_t c) { return c != '\n' && c != '\t' && code_points::is_unsafe(c); }

// `message` (valid UTF-8) with the characters of is_escaped as "\u{...}".
void append_escaped(fmt::memory_buffer& out, std::string_view message) {
  std::size_t unchanged = 0;  // start of the bytes not yet appended
  std::size_t at = 0;
  while (at < message.size()) {
    const auto byte = static_cast<unsigned char>(message[at]);
    const std::size_t length = byte < 0x80 ? 1 : std::max<std::size_t>(utf8::sequence_length(message.substr(at)), 1);
    const char32_t c = byte < 0x80 ? byte : utf8::decode(message.substr(at, length));
    if (is_escaped(c)) {
      append(out, message.substr(unchanged, at - unchanged));
      log::append_escape(fmt::appender(out), c);
      unchanged = at + length;
    }
    at += length;
  }
  append(out, message.substr(unchanged));
}

}  // namespace

void format_log_line(fmt::memory_buffer& out, const std::timespec& now, log::Level level, std::string_view message,
                     bool colour) {
  std::tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  const LevelStyle style = style_of(level);

  if (colour) append(out, kDim);
  fmt::format_to(fmt::appender(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000);
  if (colour) append(out, kReset);
  out.push_back(' ');
  if (colour) append(out, style.colour);
  append(out, style.text);
  if (colour) append(out, kReset);
  out.push_back(' ');
  const Excerpt shown = excerpt(message, kMaxLogMessageBytes);
  if (utf8::valid(shown.head)) {
    append_escaped(out, shown.head);
  } else {
    append_escaped(out, utf8::lossy(shown.head));
  }
  if (shown.left_out > 0) fmt::format_to(fmt::appender(out), "{}", Excerpt{{}, shown.left_out});
  out.push_back('\n');
}

LogFileSink::~LogFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFileSink::write(log::Level level, std::string_view message) noexcept {
  thread_local fmt::memory_buffer line;
  line.clear();
  int error = 0;
  try {
    std::timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    format_log_line(line, now, level, message, colour_);
    const std::lock_guard<std::mutex> lock(mutex_);
    error = write_all(fd_, std::string_view(line.data(), line.size()));
  } catch (...) {
    return;  // out of memory: the event is dropped
  }
  if (error == 0) return;
  try {
    const std::string notice =
        fmt::format("Unable to write an event to the log file: {}\n\n", error_description(error));
    (void)write_all(notice_fd_, notice);
  } catch (...) {
  }
}

int open_log_file(const std::string& path) noexcept {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  // Non-blocking was only for the open; writes to a regular file wait anyway.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool log_colour(const char* no_color) noexcept {
  if (no_color == nullptr || *no_color == '\0') return true;
  return !utf8::valid(no_color);
}

bool setup_logging(const LogSetup& setup) {
  const int fd = open_log_file(setup.path);
  if (fd < 0) {
    log::install(nullptr, log::Level::Info);
    return false;
  }
  // Installed sinks stay alive for the rest of the process: a thread may be
  // writing to one at any time.
  static auto* sinks = new std::vector<std::unique_ptr<LogFileSink>>();
  sinks->push_back(std::make_unique<LogFileSink>(fd, setup.colour, setup.notice_fd));
  log::install(sinks->back().get(), log::Level::Info, setup.repeats);
  return true;
}

void setup_logging() {
  setup_logging(
      LogSetup{std::string(kLogFilePath), log_colour(std::getenv("NO_COLOR")), STDERR_FILENO, log::kRepeatRule});
}

}  // namespace quorvane::driver
