/*
 * Tests the log writer: the exact text of one line, the repeat summary and level filter of the
 * installed sink, which paths the log file may open, and how the file sink handles threads and
 * failed writes. Line tests call format_log_line directly through line_of at the fixed time kNow.
 * Each sink test detaches its sink with log::install(nullptr, ...) before reading the file, so
 * logging by later tests cannot reach a file that TempDir removes. Notices from the file sink go
 * to a non-blocking pipe, which read_available empties.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/common/src/log.hpp"
#include "src/driver/log_file.hpp"

namespace quorvane::driver {
namespace {

namespace fs = std::filesystem;

// 2024-03-01T14:30:05.123456Z
constexpr std::timespec kNow{1709303405, 123456789};

// Formats one line at kNow with nothing else in the buffer, so each case compares a whole line,
// including its final line feed.
std::string line_of(log::Level level, std::string_view message, bool colour) {
  fmt::memory_buffer out;
  driver::format_log_line(out, kNow, level, message, colour);
  return fmt::to_string(out);
}

// Binary mode returns the bytes exactly as written.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh, empty directory for each test, removed with everything in it when the test ends.
class TempDir {
 public:
  TempDir() {
    // The process id and the test's name keep concurrent test processes, and the tests of one
    // process, from sharing a directory.
    path_ = fs::temp_directory_path() / ("quorvane-log-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run left at the same name.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// "2024-03-01T14:30:05.123456Z": digits where the pattern has "d".
bool is_time_stamp(std::string_view text) {
  // Each 'd' stands for one digit; every other character must match exactly. The pattern is 27
  // characters long, the width of the stamp the writer emits.
  constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd.ddddddZ";
  if (text.size() != kPattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // For example "2024-03-01T14:30:05.123456Z" passes, while a 'Z' replaced by '+' fails at index
    // 26.
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  return true;
}

// `text` with every time stamp at a line start replaced by "<time>".
std::string without_time_stamps(const std::string& text) {
  // Splits at line feeds, keeping each one, and handles a last line that has no line feed.
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + start, end - start);
    // Only the first 27 characters are checked, so a stamp that appears later in a line is left as
    // it is.
    if (is_time_stamp(line.substr(0, 27))) {
      out += "<time>";
      line.remove_prefix(27);
    }
    out += line;
    start = end;
  }
  return out;
}

// Reads until read returns 0 or -1. On the non-blocking descriptors used here, an empty pipe gives
// -1 instead of waiting, so the call returns whatever is queued at that moment.
std::string read_available(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

TEST(LogLine, ExactFormat) {
  struct Case {
    log::Level level;
    bool colour;
    std::string line;
  };
  const Case cases[] = {
      {log::Level::Info, false, "2024-03-01T14:30:05.123456Z  INFO Using WebSocket consumer\n"},
      {log::Level::Warn, false, "2024-03-01T14:30:05.123456Z  WARN Using WebSocket consumer\n"},
      {log::Level::Error, false, "2024-03-01T14:30:05.123456Z ERROR Using WebSocket consumer\n"},
      {log::Level::Info, true,
       "\x1b[2m2024-03-01T14:30:05.123456Z\x1b[0m \x1b[32m INFO\x1b[0m Using WebSocket consumer\n"},
      {log::Level::Warn, true,
       "\x1b[2m2024-03-01T14:30:05.123456Z\x1b[0m \x1b[33m WARN\x1b[0m Using WebSocket consumer\n"},
      {log::Level::Error, true,
       "\x1b[2m2024-03-01T14:30:05.123456Z\x1b[0m \x1b[31mERROR\x1b[0m Using WebSocket consumer\n"},
  };
  // The levels are padded to five characters, so INFO and WARN get one extra space and every
  // message starts at the same column.
  for (const auto& c : cases) EXPECT_EQ(line_of(c.level, "Using WebSocket consumer", c.colour), c.line);
}

// Stamps show microseconds with zero padding: 5000 ns becomes ".000005", and the 123456789 ns of
// kNow becomes ".123456", with the extra digits cut off.
TEST(LogLine, ZeroFilledTimeStamp) {
  fmt::memory_buffer out;
  driver::format_log_line(out, std::timespec{0, 5000}, log::Level::Info, "x", false);
  EXPECT_EQ(fmt::to_string(out), "1970-01-01T00:00:00.000005Z  INFO x\n");
}

TEST(LogLine, EscapesControlCharactersOfTheMessage) {
  const std::pair<std::string, std::string> cases[] = {
      {"close reason \x1b[31mred\x1b[0m", "close reason \\u{1b}[31mred\\u{1b}[0m"},
      {"bell\a cr\r nul" + std::string(1, '\0') + " del\x7f", "bell\\u{7} cr\\u{d} nul\\u{0} del\\u{7f}"},
      {"csi \xc2\x9b"
       "2J",
       "csi \\u{9b}2J"},
      {"tab\tkept", "tab\tkept"},
      {"two\nlines", "two\nlines"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      // Bidi controls reorder what a terminal shows after them; zero-width
      // characters and separators hide or move text. As the table refuses
      // them, the log escapes them.
      {"reason \xe2\x80\xae"
       "desrever",
       "reason \\u{202e}desrever"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad embeddings",
       "\\u{202a}\\u{202b}\\u{202c}\\u{202d} embeddings"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9 isolates", "\\u{2066}\\u{2067}\\u{2068}\\u{2069} isolates"},
      {"marks \xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "marks \\u{200e}\\u{200f}\\u{61c}"},
      {"zero\xe2\x80\x8bwidth\xe2\x80\x8c\xe2\x80\x8d joiner\xe2\x81\xa0 bom\xef\xbb\xbf",
       "zero\\u{200b}width\\u{200c}\\u{200d} joiner\\u{2060} bom\\u{feff}"},
      {"line\xe2\x80\xa8para\xe2\x80\xa9", "line\\u{2028}para\\u{2029}"},
      // Their neighbours are ordinary text.
      {"dash \xe2\x80\x94 quote \xe2\x80\x9c \xe2\x80\xaf nnbsp \xe2\x81\xb0",
       "dash \xe2\x80\x94 quote \xe2\x80\x9c \xe2\x80\xaf nnbsp \xe2\x81\xb0"},
  };
  for (const auto& [message, shown] : cases) {
    // Escaping alone keeps a message on its line; the time stamp and level prefix are added once,
    // in front.
    EXPECT_EQ(line_of(log::Level::Info, message, false), "2024-03-01T14:30:05.123456Z  INFO " + shown + "\n");
  }
}

// A message longer than kMaxLogMessageBytes keeps its first kMaxLogMessageBytes bytes followed by
// a note of how many bytes were dropped: 5000 extra bytes give "... (5000 bytes left out)". A
// message of exactly the limit is written whole, with no note.
TEST(LogLine, AMessageOfAnySizeGivesALineOfBoundedSize) {
  const std::string message(kMaxLogMessageBytes + 5000, 'j');
  EXPECT_EQ(
      line_of(log::Level::Warn, message, false),
      "2024-03-01T14:30:05.123456Z  WARN " + std::string(kMaxLogMessageBytes, 'j') + "... (5000 bytes left out)\n");
  const std::string fits(kMaxLogMessageBytes, 'j');
  EXPECT_EQ(line_of(log::Level::Warn, fits, false), "2024-03-01T14:30:05.123456Z  WARN " + fits + "\n");
}

// Null and empty arguments keep colour on; the non-empty values "1" and "0" both turn it off.
TEST(LogColour, FromNoColor) {
  EXPECT_TRUE(log_colour(nullptr));
  EXPECT_TRUE(log_colour(""));
  EXPECT_TRUE(log_colour("\xff"));
  EXPECT_FALSE(log_colour("1"));
  EXPECT_FALSE(log_colour("0"));
}

// The existing content stays at the top, so the file is appended to and not truncated. The debug
// line is never written. A line feed in a message written through the sink appears here as a real
// line break.
TEST(SetupLogging, AppendsInfoAndAboveNeverDebug) {
  TempDir dir;
  const fs::path path = dir.path() / "quorvane.log";
  std::ofstream(path) << "earlier run\n";
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

  // Logging to a file through this setup never writes colour codes, so the stamps are plain and
  // without_time_stamps can find them.
  ASSERT_TRUE(driver::setup_logging(driver::LogSetup{path.string(), false, STDERR_FILENO}));
  log::info("Using QUIC consumer ({})", "quic://h:4433");
  log::debug("never {}", "written");
  log::warn("two\nlines");
  log::error("failed: {}", 7);
  log::install(nullptr, log::Level::Info);

  EXPECT_EQ(without_time_stamps(slurp(path)),
            "earlier run\n"
            "<time>  INFO Using QUIC consumer (quic://h:4433)\n"
            "<time>  WARN two\nlines\n"
            "<time> ERROR failed: 7\n");
}

// With a burst of b, the first b repeats are written in full and the rest are counted. For
// example, b = 5 gives five lines and then "... repeated 95 more times".
TEST(SetupLogging, SummarisesRepeatsAsTheProgramDoes) {
  TempDir dir;
  const fs::path path = dir.path() / "quorvane.log";
  ASSERT_TRUE(driver::setup_logging(driver::LogSetup{path.string(), false, STDERR_FILENO}));
  for (int i = 0; i < 100; ++i) log::info("Received WS ping, sending WS pong");
  // Writes out the pending repeat count so the summary line is in the file before it is read.
  log::write_repeat_summaries();
  log::install(nullptr, log::Level::Info);

  std::string expected;
  for (std::size_t i = 0; i < log::kRepeatRule.burst; ++i)
    expected += "<time>  INFO Received WS ping, sending WS pong\n";
  expected += "<time>  INFO ... repeated " + std::to_string(100 - log::kRepeatRule.burst) +
              " more times: Received WS ping, sending WS pong\n";
  EXPECT_EQ(without_time_stamps(slurp(path)), expected);
}

TEST(SetupLogging, CreatesTheFileForItsOwnerOnly) {
  TempDir dir;
  const fs::path path = dir.path() / "quorvane.log";
  ASSERT_TRUE(driver::setup_logging(driver::LogSetup{path.string(), true, STDERR_FILENO}));
  log::install(nullptr, log::Level::Info);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared; the file type bits are masked off.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A planted FIFO, symlink or directory, a device, or a file of another
// user at the path: no logging, no hang, nothing written anywhere.
TEST(OpenLogFile, RefusesWhatIsNotOurRegularFile) {
  // target and created-through-link show that a refused open neither writes through a symlink nor
  // creates the file a dangling link points to.
  TempDir dir;
  const fs::path target = dir.path() / "target";
  std::ofstream(target) << "keep\n";

  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path symlink = dir.path() / "symlink";
  fs::create_symlink(target, symlink);
  const fs::path dangling = dir.path() / "dangling";
  fs::create_symlink(dir.path() / "created-through-link", dangling);
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);

  // The list covers a FIFO, a symlink to a regular file, a dangling symlink, a directory, a device
  // and a path whose parent directory does not exist.
  for (const fs::path& path : {fifo, symlink, dangling, folder, fs::path("/dev/null"), dir.path() / "no/such/dir"}) {
    EXPECT_EQ(driver::open_log_file(path.string()), -1) << path;
    EXPECT_FALSE(driver::setup_logging(driver::LogSetup{path.string(), false, STDERR_FILENO})) << path;
    // After a failed setup this call must go nowhere.
    log::info("must not be written");
  }
  // A failed setup leaves logging off, even at the highest level.
  EXPECT_FALSE(log::enabled(log::Level::Error));
  EXPECT_EQ(slurp(target), "keep\n");
  EXPECT_FALSE(fs::exists(dir.path() / "created-through-link"));
}

TEST(OpenLogFile, RefusesAFifoWithAReader) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With a reader open, opening the FIFO for writing would not block, so this case checks that the
  // refusal does not depend on a missing reader. The empty read below shows nothing reached the
  // FIFO.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(driver::open_log_file(fifo.string()), -1);
  EXPECT_EQ(read_available(reader), "");
  ::close(reader);
}

TEST(OpenLogFile, RefusesAnotherUsersFile) {
  // chown to another uid needs root, so the test is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  TempDir dir;
  const fs::path path = dir.path() / "quorvane.log";
  std::ofstream(path) << "theirs\n";
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(driver::open_log_file(path.string()), -1);
  EXPECT_EQ(slurp(path), "theirs\n");
}

TEST(LogFileSink, ThreadsNeverInterleaveLines) {
  TempDir dir;
  const fs::path path = dir.path() / "quorvane.log";
  // The sink writes straight to a descriptor, without setup_logging.
  const int fd = driver::open_log_file(path.string());
  ASSERT_GE(fd, 0);
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  // Lines of 20000 bytes from 8 threads give each write plenty of room to overlap with another.
  constexpr std::size_t kLength = 20000;
  {
    // The scope joins every thread and destroys the sink before the file is read.
    driver::LogFileSink sink(fd, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sink, t] {
        const std::string message(kLength, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) sink.write(log::Level::Info, message);
      });
    }
    for (auto& thread : threads) thread.join();
  }

  std::istringstream lines(slurp(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // 27 bytes of stamp plus "  INFO " (7 bytes) give 34, so each line must be 20034 bytes long.
    ASSERT_EQ(line.size(), 34 + kLength) << "line " << count;
    ASSERT_TRUE(is_time_stamp(line.substr(0, 27))) << line.substr(0, 40);
    ASSERT_EQ(line.substr(27, 7), "  INFO ");
    const std::string body = line.substr(34);
    // A line made of one letter throughout came whole from a single thread. Together with the
    // count of 8 × 200 = 1600 lines, this shows that no line was split or lost.
    ASSERT_EQ(body, std::string(kLength, body[0])) << "line " << count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogFileSink, FailedWriteGivesANoticeAndLoggingGoesOn) {
  int notice[2];
  ASSERT_EQ(::pipe2(notice, O_NONBLOCK), 0);
  // Every write to /dev/full fails with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    // The third argument is the descriptor that receives notices of failed writes.
    driver::LogFileSink sink(full, false, notice[1]);
    sink.write(log::Level::Info, "lost");
    sink.write(log::Level::Error, "lost too");
  }
  const std::string text = read_available(notice[0]);
  // One notice for each failed write shows that the first failure did not stop the sink from
  // trying the second.
  EXPECT_EQ(text,
            "Unable to write an event to the log file: No space left on device\n\n"
            "Unable to write an event to the log file: No space left on device\n\n");
  ::close(notice[0]);
  ::close(notice[1]);
}

TEST(LogFileSink, WritesAgainOnceTheFailureIsGone) {
  int log_pipe[2];
  int notice[2];
  ASSERT_EQ(::pipe2(log_pipe, O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(notice, O_NONBLOCK), 0);
  // Fill the log pipe so the next write fails with EAGAIN.
  const std::string junk(4096, 'j');
  // Writes of 4096 bytes stop once less than that is free. The single-byte loop then fills the
  // last gap, so any later write gets EAGAIN.
  while (::write(log_pipe[1], junk.data(), junk.size()) > 0) {
  }
  while (::write(log_pipe[1], "j", 1) > 0) {
  }

  driver::LogFileSink sink(log_pipe[1], false, notice[1]);
  sink.write(log::Level::Info, "lost");
  EXPECT_EQ(read_available(notice[0]),
            "Unable to write an event to the log file: Resource temporarily unavailable\n\n");

  const std::string drained = read_available(log_pipe[0]);
  // Only junk is in the pipe, so the lost line left no partial bytes behind.
  EXPECT_EQ(drained.find_first_not_of('j'), std::string::npos);
  sink.write(log::Level::Info, "written");
  const std::string line = read_available(log_pipe[0]);
  // The first 26 characters, which vary with the time, are skipped; the check starts at the
  // stamp's closing 'Z'.
  EXPECT_EQ(line.substr(26), "Z  INFO written\n") << line;
  // A successful write produces no notice.
  EXPECT_EQ(read_available(notice[0]), "");
  ::close(log_pipe[0]);
  ::close(notice[0]);
  ::close(notice[1]);
}

}  // namespace
}  // namespace quorvane::driver
