/*
 * Starts test peers as child processes and gives each its own temporary folder, which the peer's
 * command line names for its script and its record. PeerProcess runs the command with its stdout
 * on a pipe and reads that pipe until the first line break to learn the port, then leaves the pipe
 * closed. The record is reread from record.txt on every call, so wait_for polls through
 * eventually() by rereading the whole file every 10 ms. Members are destroyed after the destructor
 * body, so the peer is stopped before its folder is removed.
 */
#include "tests/support/peer_process.hpp"

#include "tests/support/tmux_pane.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why it writes through pattern.data() and the
  // pattern then becomes the path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

TestCertificates::TestCertificates() {
  const std::string command = std::string(QUORVANE_PEERS "/make_test_certs ") + dir_.path();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_certs failed");
}

std::string TestCertificates::pem(std::string_view name) const { return read_file(path(name)); }

PeerProcess::PeerProcess(const Command& command, std::string_view name) {
  // dir_ already exists here, since members are initialised before the constructor body runs.
  std::vector<std::string> args = command(dir_);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // O_CLOEXEC closes both pipe ends in the child at exec; only the dup2 copy on stdout survives
  // there.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the " + std::string(name));
  }

  // "PORT <n>\n" once it listens.
  std::string line;
  // One deadline for the whole wait; each poll gets only the milliseconds still left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{out[0], POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    char chunk[256];
    const ssize_t got = ::read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    line.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  // For example "PORT 41234\n" passes; stoi on "41234\n" stops at the line break and gives 41234.
  if (line.rfind("PORT ", 0) != 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the " + std::string(name) + " did not start: " + line);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::vector<std::string> PeerProcess::records() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(dir_.file("record.txt")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool PeerProcess::wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                           std::chrono::milliseconds limit) const {
  return eventually([&] { return done(records()); }, limit);
}

bool PeerProcess::wait_for_line(std::string_view line, std::chrono::milliseconds limit) const {
  return wait_for(
      [line](const std::vector<std::string>& lines) {
        // An exact match of a whole line, not a prefix.
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      limit);
}

}  // namespace quorvane::testing
