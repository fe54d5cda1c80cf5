#pragma once
// A program running in a pane of a private tmux server, for end-to-end
// tests of what a user sees: the screen, keys sent to it, its exit status,
// and the terminal's mode before and after (`stty -g`).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/eventually.hpp"

namespace quorvane::testing {

using Clock = std::chrono::steady_clock;

// `text` quoted for sh.
std::string shell_quoted(const std::string& text);
// What `command` (run by sh) writes to standard output.
std::string output_of(const std::string& command);
std::string read_file(const std::filesystem::path& path);
std::size_t count(const std::string& text, const std::string& part);
bool tmux_available();

#define QUORVANE_SKIP_WITHOUT_TMUX()                                                     \
  do {                                                                                   \
    if (!::quorvane::testing::tmux_available()) GTEST_SKIP() << "tmux is not installed"; \
  } while (0)

// How soon a program asked to stop must be gone: well inside the driver's
// 3 s backstop, so a stop that only ends through the backstop still fails.
// Sanitizer builds run the program several times slower, and their exit
// (the leak check) takes a good part of a second on a loaded machine.
#ifdef QUORVANE_SANITIZED
inline constexpr std::chrono::milliseconds kPromptStop{2000};
#else
inline constexpr std::chrono::milliseconds kPromptStop{1000};
#endif

// A private tmux server on a socket of its own. tmux leaves its socket
// behind when its server ends, so the server goes with its socket: killed
// and the socket removed when this goes (or at kill()).
class TmuxServer {
 public:
  explicit TmuxServer(std::filesystem::path socket);
  ~TmuxServer() { kill(); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // "tmux -u -S SOCKET -f /dev/null", to which a tmux command is added.
  const std::string& command() const { return command_; }
  void kill();

 private:
  std::filesystem::path socket_;
  std::string command_;
};

struct PaneOptions {
  std::vector<std::string> args = {};
  // Variables for the program.
  std::vector<std::pair<std::string, std::string>> env = {};
  // Standard error to a file (the pane then shows only the table).
  bool stderr_to_file = true;
  // Run with SIGHUP ignored and nothing after the program (the pane goes
  // away under it).
  bool ignore_hangup = false;
  int width = 150;
  int height = 50;
};

// The two ways a test asks the program to stop, for test tables.
enum class StopRequest { QuitKey, Sigterm };
struct StopCase {
  const char* name;
  StopRequest request;
};
void PrintTo(const StopCase& c, std::ostream* out);

struct PaneExit {
  int status = -1;  // as the shell's $? reports it: 128 + n after signal n
  Clock::duration after;
};

class ProgramPane {
 public:
  ProgramPane();
  ~ProgramPane();
  ProgramPane(const ProgramPane&) = delete;
  ProgramPane& operator=(const ProgramPane&) = delete;

  // A folder of the pane's own, for files the program should write.
  const std::filesystem::path& dir() const { return dir_; }

  // Runs `program` with `options.args` in the pane; false when tmux failed.
  bool start(const std::string& program, const PaneOptions& options = {});
  bool started() const { return started_; }

  // Waits until the program has put the pane's terminal into raw mode (and
  // so drawn its table).
  bool wait_for_raw(std::chrono::milliseconds limit = kEventDeadline);
  // Waits until the screen shows `text`.
  bool wait_for_screen(const std::string& text, std::chrono::milliseconds limit = kEventDeadline);

  void send_keys(const std::string& keys);
  void signal(int number) const;
  // Sends q, or SIGTERM to the program; the moment it went.
  Clock::time_point request_stop(StopRequest request);
  void close_pane();
  // Gives the pane's window a new size, as a user dragging its edge would.
  void resize(int width, int height) const;

  // The program's exit as the shell saw it, timed from `since`.
  std::optional<PaneExit> wait_for_exit(Clock::time_point since, std::chrono::milliseconds limit = kEventDeadline);
  // Sends `keys` and waits for the exit, timed from the keys' delivery
  // (tmux's own start under load is not the program's time).
  std::optional<PaneExit> exit_after_keys(const std::string& keys);

  std::string screen() const;
  // The lines scrolled off the top of the screen, oldest first; empty when
  // none did.
  std::string scrollback() const;
  // What tmux says of the pane in `format` (display -p), without the line
  // feed: "#{wrap_flag}" is 1 while the terminal wraps long lines, 0 while
  // it cuts them; "#{history_size}" counts the lines scrolled off the top.
  std::string pane_format(const std::string& format) const;
  std::string err() const;
  std::string mode_before() const;
  std::string mode_after() const;
  // The terminal as the program found it: the same mode before and after
  // (`stty -g`), and long lines wrapping again. What differs; empty when
  // nothing does.
  std::string terminal_differences() const;
  pid_t pid() const;

 private:
  std::filesystem::path dir_;
  // Its socket in dir_.
  TmuxServer tmux_;
  bool started_ = false;
};

}  // namespace quorvane::testing
