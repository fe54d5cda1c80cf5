/*
 * Runs a program in a pane of a private tmux server for end-to-end tests. start() writes run.sh
 * into the pane's own temporary folder; the script records the program's pid, its exit status and
 * the terminal mode before and after it (stty -g) in files there. Other methods send keys, resize
 * the window and capture the screen through tmux commands. The readers of those files see them
 * empty or absent until run.sh has written them. The destructor kills the tmux server, then the
 * program if its pid is known, and then removes the folder.
 */
#include "tests/support/tmux_pane.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string shell_quoted(const std::string& text) {
  // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s' and
  // sh reads back the exact text.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string output_of(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  std::array<char, 4096> chunk;
  // Reads in 4096-byte chunks until end of file, so the result holds all of the command's output.
  // It is empty if popen failed.
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) text.append(chunk.data(), got);
  ::pclose(pipe);
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // Each search resumes after the previous match, so the count is of non-overlapping matches:
  // "aaaa" holds "aa" twice.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

bool tmux_available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxServer::TmuxServer(fs::path socket)
    : socket_(std::move(socket)), command_("tmux -u -S " + shell_quoted(socket_.string()) + " -f /dev/null") {}

void TmuxServer::kill() {
  std::error_code ignored;
  // With no socket file there is no server to kill. symlink_status is used so the socket itself is
  // tested without following any link.
  if (!fs::exists(fs::symlink_status(socket_, ignored))) return;
  (void)std::system((command_ + " kill-server >/dev/null 2>&1").c_str());
  fs::remove(socket_, ignored);
}

namespace {

// A new folder for a pane, its name unique to the process and the pane.
fs::path new_pane_dir() {
  static std::atomic<int> serial{0};
  fs::path dir = fs::temp_directory_path() / ("qv-pane-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::create_directories(dir);
  return dir;
}

}  // namespace

ProgramPane::ProgramPane() : dir_(new_pane_dir()), tmux_(dir_ / "tmux.sock") {}

ProgramPane::~ProgramPane() {
  close_pane();
  // SIGKILL is sent only when the pid file named a process; otherwise pid() returns 0 and nothing
  // is sent.
  if (const pid_t p = pid(); p > 0) ::kill(p, SIGKILL);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

bool ProgramPane::start(const std::string& program, const PaneOptions& options) {
  // The shell writes its own process id, which the program keeps by exec.
  std::string command = "echo $$ > pid &&";
  // The assignments go before exec, so they set the program's environment only; the names are left
  // unquoted so they stay assignments.
  for (const auto& [name, value] : options.env) command += " " + name + "=" + shell_quoted(value);
  command += " exec " + shell_quoted(program);
  for (const auto& arg : options.args) command += " " + shell_quoted(arg);
  if (options.stderr_to_file) command += " 2>" + shell_quoted((dir_ / "err").string());

  std::ofstream script(dir_ / "run.sh");
  script << "cd " << shell_quoted(dir_.string()) << " || exit 1\n";
  if (options.ignore_hangup) {
    // A signal ignored by trap stays ignored across sh -c and exec, so the program outlives the
    // pane's hangup. No status or mode files are written in this mode.
    script << "trap '' HUP\n"
           << "sh -c " << shell_quoted(command) << "\n";
  } else {
    // The status and the mode after are written to a temporary name and then renamed, so a poll
    // never reads a half-written file. The sleep keeps the pane open after the exit so its screen
    // can still be captured.
    script << "stty -g > before\n"
           << "sh -c " << shell_quoted(command) << "\n"
           << "echo $? > rc.tmp; mv rc.tmp rc\n"
           << "stty -g > after.tmp; mv after.tmp after\n"
           << "sleep 60\n";
  }
  script.close();
  started_ = std::system((tmux_.command() + " new-session -d -x " + std::to_string(options.width) + " -y " +
                          std::to_string(options.height) + " -s t " + shell_quoted("sh " + (dir_ / "run.sh").string()))
                             .c_str()) == 0;
  return started_;
}

bool ProgramPane::wait_for_raw(std::chrono::milliseconds limit) {
  const std::string tty = output_of(tmux_.command() + " display -p -t t '#{pane_tty}'");
  const std::string name = tty.substr(0, tty.find('\n'));
  if (name.empty()) return false;
  const bool raw = eventually(
      [&] {
        // The pid check makes sure the program itself has started, and the word " -icanon" in the
        // tty's settings shows that canonical mode is off.
        return pid() > 0 &&
               output_of("stty -F " + shell_quoted(name) + " -a 2>/dev/null").find(" -icanon") != std::string::npos;
      },
      limit);
  if (raw) std::this_thread::sleep_for(100ms);  // the first table is drawn at once
  return raw;
}

bool ProgramPane::wait_for_screen(const std::string& text, std::chrono::milliseconds limit) {
  return eventually([&] { return screen().find(text) != std::string::npos; }, limit);
}

// `keys` goes to the shell unquoted, so each word becomes a separate tmux key, such as q or C-c.
void ProgramPane::send_keys(const std::string& keys) {
  (void)std::system((tmux_.command() + " send-keys -t t " + keys).c_str());
}

void ProgramPane::signal(int number) const {
  if (const pid_t p = pid(); p > 0) ::kill(p, number);
}

Clock::time_point ProgramPane::request_stop(StopRequest request) {
  // The time is taken before the request is sent, so the measured stop includes its delivery.
  const auto asked = Clock::now();
  if (request == StopRequest::Sigterm) {
    signal(SIGTERM);
  } else {
    send_keys("q");
  }
  return asked;
}

void ProgramPane::resize(int width, int height) const {
  (void)std::system(
      (tmux_.command() + " resize-window -t t -x " + std::to_string(width) + " -y " + std::to_string(height)).c_str());
}

void ProgramPane::close_pane() { tmux_.kill(); }

std::optional<PaneExit> ProgramPane::exit_after_keys(const std::string& keys) {
  send_keys(keys);
  return wait_for_exit(Clock::now());
}

std::optional<PaneExit> ProgramPane::wait_for_exit(Clock::time_point since, std::chrono::milliseconds limit) {
  // The status and the after mode share one deadline, so the second wait gets only the time left
  // after the first.
  const auto give_up = Clock::now() + limit;
  if (!eventually([&] { return fs::exists(dir_ / "rc"); }, limit)) return std::nullopt;
  // The duration ends when the status file is seen, not when the mode file appears.
  PaneExit exit{std::stoi(read_file(dir_ / "rc")), Clock::now() - since};
  // The terminal's settings after the exit, for terminal_differences().
  (void)eventually([&] { return fs::exists(dir_ / "after"); },
                   std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()));
  return exit;
}

std::string ProgramPane::screen() const { return output_of(tmux_.command() + " capture-pane -p -t t"); }
std::string ProgramPane::scrollback() const {
  // With no history, capture-pane would give the screen's first line.
  if (pane_format("#{history_size}") == "0") return {};
  // -S - and -E -1 take the history from its oldest line down to the line just above the screen.
  return output_of(tmux_.command() + " capture-pane -p -t t -S - -E -1");
}
std::string ProgramPane::pane_format(const std::string& format) const {
  std::string text = output_of(tmux_.command() + " display -p -t t " + shell_quoted(format));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string ProgramPane::err() const { return read_file(dir_ / "err"); }
std::string ProgramPane::mode_before() const { return read_file(dir_ / "before"); }
std::string ProgramPane::mode_after() const { return read_file(dir_ / "after"); }

std::string ProgramPane::terminal_differences() const {
  std::string differences;
  // stty -g output ends in a line feed, so each mode ends its own line in the message.
  if (mode_after() != mode_before()) differences += "mode before: " + mode_before() + "mode after: " + mode_after();
  if (const std::string wrap = pane_format("#{wrap_flag}"); wrap != "1") differences += "wrap flag: " + wrap + "\n";
  return differences;
}

pid_t ProgramPane::pid() const {
  const std::string text = read_file(dir_ / "pid");
  // Returns 0 while the shell has not yet written the file; stol ignores the line feed that echo
  // adds.
  return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

}  // namespace quorvane::testing
