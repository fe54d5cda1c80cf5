/*
 * Switches the controlling terminal between raw input and its saved mode, keeping the descriptor,
 * the saved mode and an on flag in statics. enable_raw_mode opens /dev/tty at most once and sets
 * the flag before tcsetattr, so a signal arriving mid-switch still restores. disable_raw_mode and
 * restore_terminal clear the flag with one exchange: whichever runs first restores, and every
 * later call does nothing.
 */
#include "src/terminal/raw_mode.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "agents/common/src/os_error.hpp"
#include "src/terminal/mode_sequences.hpp"

namespace quorvane::terminal {

namespace {

// Written before g_raw is set and read only after it is seen set, so a
// signal handler always finds a complete saved mode.
int g_fd = -1;
struct termios g_saved {};
std::atomic<bool> g_raw{false};
std::mutex g_enable_mutex;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handlers rely on a lock-free flag");

}  // namespace

AppResult<void> enable_raw_mode() {
  std::lock_guard lock(g_enable_mutex);
  if (g_raw.load()) return {};
  if (g_fd < 0) {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return app_error(os_error_text(errno));
    g_fd = fd;
  }
  struct termios mode {};
  if (::tcgetattr(g_fd, &mode) != 0) return app_error(os_error_text(errno));
  g_saved = mode;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // VMIN 1 and VTIME 0: each read waits for at least one byte, with no timer.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  g_raw.store(true);
  if (::tcsetattr(g_fd, TCSANOW, &mode) != 0) {
    const int error = errno;
    // The switch failed, so there is nothing to restore.
    g_raw.store(false);
    return app_error(os_error_text(error));
  }
  // A terminal that cannot take it wraps as before.
  (void)write_all(g_fd, kAutoWrapOff);
  return {};
}

AppResult<void> disable_raw_mode() {
  if (!g_raw.exchange(false)) return {};
  (void)write_all(g_fd, kAutoWrapOn);
  if (::tcsetattr(g_fd, TCSANOW, &g_saved) != 0) return app_error(os_error_text(errno));
  return {};
}

void restore_terminal() noexcept {
  if (!g_raw.exchange(false)) return;
  // errno is saved and put back, as a signal handler must leave it.
  const int saved_errno = errno;
  (void)write_all(g_fd, kAutoWrapOn);
  (void)::tcsetattr(g_fd, TCSANOW, &g_saved);
  errno = saved_errno;
}

bool raw_mode_enabled() noexcept { return g_raw.load(); }

int tty_descriptor() noexcept { return g_fd; }

}  // namespace quorvane::terminal
