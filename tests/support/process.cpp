/*
 * Runs a program to completion with stdin, stdout and stderr on pipes and an environment built
 * from scratch. The input text is written in one go and the pipe closed. Both output pipes are
 * then polled together until each reaches end of file or the timeout passes; a timeout kills the
 * child with SIGKILL. Finally the child is reaped for its exit code or signal.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace quorvane::testing {

namespace {

// A variable the test sets itself replaces the inherited one: with both in
// the environment the child would read the first.
void add_inherited(std::vector<std::string>& env, const char* name, const ProcessOptions& options) {
  if (options.env.count(name) != 0) return;
  // A variable absent from the test's own environment is left out rather than passed empty.
  if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
}

}  // namespace

ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Thanks to O_CLOEXEC, after the dup2 actions the child holds only descriptors 0, 1 and 2 of
  // these pipes.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(in_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  std::vector<std::string> argv_text;
  // The child can see a name other than the spawned path, e.g. a bare program name while a full
  // build path is run.
  argv_text.push_back(options.argv0.value_or(path));
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  // Only these variables are inherited; the sanitizer options pass through so an instrumented
  // child runs as the test run does.
  for (const char* name : {"PATH", "HOME", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    add_inherited(env_text, name, options);
  // options.env is a std::map, so its variables follow in name order.
  for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: the path is used as given, with no PATH search.
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes the child's ends so that end of file arrives on the output pipes when the
  // child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("posix_spawn failed for " + path);
  }

  // The child's input is small; a closed pipe is fine (SIGPIPE is ignored
  // by the program, and EPIPE here is ignored).
  signal(SIGPIPE, SIG_IGN);
  if (!options.stdin_text.empty()) {
    [[maybe_unused]] ssize_t ignored = write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
  }
  // Closing the write end gives the child end of file on its stdin.
  close(in_pipe[1]);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buffer[65536];
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // After this break the child is still reaped below; its result then carries signal SIGKILL and
    // exit_code stays -1.
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // EINTR just starts another round with the time left; any other poll error stops reading.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR also lead to a read, whose 0 or -1 result closes that pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Draining both pipes in the same loop keeps a child that fills stderr from stalling while
      // stdout is still open.
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // A negative fd makes poll ignore the entry from then on.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Only after a timeout or a poll error can a read end still be open here.
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);

  int status = 0;
  // Blocks until the child ends; after a SIGKILL that is prompt.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace quorvane::testing
