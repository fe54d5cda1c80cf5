/*
 * Turns SIGINT, SIGTERM and SIGHUP into a shutdown request through a pipe created once per
 * process. On the first signal the handler writes one byte to the write end. The Ctrl+C task reads
 * a duplicate of the read end before setting the shutdown signal.
 */
#include "src/driver/stop_signals.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "agents/common/src/log.hpp"
#include "agents/common/src/os_error.hpp"
#include "src/terminal/raw_mode.hpp"

namespace quorvane::driver {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_stop_signals{0};
std::atomic<int> g_notify_fd{-1};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler relies on lock-free counters");

extern "C" void on_stop_signal(int number) {
  const int saved_errno = errno;
  // fetch_add returns the earlier count, so only the first signal writes. A full nonblocking pipe
  // just drops the byte. errno is restored because the interrupted code may still read it.
  if (g_stop_signals.fetch_add(1) == 0) {
    const char byte = 1;
    const int fd = g_notify_fd.load();
    if (fd >= 0) (void)!::write(fd, &byte, 1);
    errno = saved_errno;
    return;
  }
  // A second stop request: the shutdown is taking too long for the user.
  terminal::restore_terminal();
  // The default action is put back and the signal unblocked, since it stays blocked while its own
  // handler runs, so raise ends the process as that signal. _exit(128 + number) covers a default
  // action that returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(number);
  ::_exit(128 + number);
}

std::mutex g_install_mutex;
int g_read_fd = -1;

}  // namespace

AppResult<int> listen_for_stop_signals() {
  std::lock_guard lock(g_install_mutex);
  if (g_read_fd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return app_error(os_error_text(errno));
    g_read_fd = fds[0];
    g_notify_fd.store(fds[1]);
    for (int number : kStopSignals) {
      struct sigaction current {};
      if (::sigaction(number, nullptr, &current) != 0) return app_error(os_error_text(errno));
      // An inherited ignore is left in place, so a process started under nohup keeps ignoring
      // SIGHUP.
      if (current.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = on_stop_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      if (::sigaction(number, &action, nullptr) != 0) return app_error(os_error_text(errno));
    }
  }
  // Each call gets its own close-on-exec duplicate, so a caller closing its descriptor leaves the
  // shared read end open.
  const int fd = ::fcntl(g_read_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return app_error(os_error_text(errno));
  return fd;
}

boost::asio::awaitable<void> ctrl_c_task(async::ShutdownSender shutdown_tx, AppResult<int> listening) {
  if (!listening) {
    log::error("Failed to listen for Ctrl+C: {}", listening.error().message());
    co_return;
  }
  boost::asio::posix::stream_descriptor notifications(co_await boost::asio::this_coro::executor, *listening);
  char byte = 0;
  auto [error, read] = co_await notifications.async_read_some(boost::asio::buffer(&byte, 1),
                                                              boost::asio::as_tuple(boost::asio::use_awaitable));
  // A read error or end of file ends the task without setting the shutdown signal.
  if (error || read == 0) co_return;
  log::info("Shutdown signal received");
  (void)shutdown_tx.send(true);
}

}  // namespace quorvane::driver
