#include "agents/common/src/rabbitmq/connect_interrupt.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::rabbitmq {

namespace {

void close_watched(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ConnectInterrupt::~ConnectInterrupt() { close_watched(watched_); }

void ConnectInterrupt::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  if (watched_ >= 0) ::shutdown(watched_, SHUT_RDWR);
}

bool ConnectInterrupt::interrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

void ConnectInterrupt::watch(int fd) {
  std::lock_guard lock(mutex_);
  close_watched(watched_);
  if (interrupted_) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  // Without a duplicate (no descriptor left) the step is not watched: it
  // still ends at its own timeout.
  watched_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void ConnectInterrupt::unwatch() {
  std::lock_guard lock(mutex_);
  close_watched(watched_);
}

}  // namespace quorvane::rabbitmq
