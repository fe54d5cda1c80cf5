#pragma once
// A TCP listener on 127.0.0.1 that takes connections (the kernel completes
// them from its backlog) and never says a word: a peer that stalls a
// handshake.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace quorvane::testing {

class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // The listening socket: to wait on, or for a peer that does answer to
  // accept on itself.
  int fd() const { return fd_; }
  // Waits until a connection is in the backlog (left there, unaccepted).
  bool wait_for_connection(std::chrono::milliseconds limit) const {
    pollfd incoming{fd_, POLLIN, 0};
    return ::poll(&incoming, 1, static_cast<int>(limit.count())) == 1;
  }
  // The next connection of the backlog (the caller closes it), -1 when none
  // came within `limit`.
  int accept_within(std::chrono::milliseconds limit) const {
    return wait_for_connection(limit) ? ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quorvane::testing
