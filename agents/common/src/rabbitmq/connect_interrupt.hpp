#pragma once
// Ends a broker connect under way from another thread. rabbitmq-c's TLS
// handshake and AMQP login block on the socket until the connect timeout
// (10 s by default) with nothing else to wake them, so a connect that
// nobody waits for any more would hold its thread, and the owner that
// stops it, that long.
//
// The connect shows the socket it is blocked on (watch); interrupt() shuts
// that socket down, which ends the wait in the library at once (a read
// sees the end, a connect in progress fails), and a socket watched after
// the interrupt is shut down at once. The connect then fails, and looks at
// interrupted() to say why. A duplicate of the descriptor is kept: the
// library may close its own on a failure before the connect lets go of
// it, and the number could by then name another file.
//
// Not interrupted: the name lookup, and the TCP connect that the library
// makes itself under TLS (both before a socket is shown).

#include <mutex>

namespace quorvane::rabbitmq {

class ConnectInterrupt {
 public:
  ConnectInterrupt() = default;
  ConnectInterrupt(const ConnectInterrupt&) = delete;
  ConnectInterrupt& operator=(const ConnectInterrupt&) = delete;
  ~ConnectInterrupt();

  // Any thread: ends the watched wait, now and from here on.
  void interrupt();
  bool interrupted() const;

  // The connect's thread: `fd` is the socket it blocks on until unwatch()
  // (or the next watch).
  void watch(int fd);
  void unwatch();

 private:
  mutable std::mutex mutex_;
  bool interrupted_ = false;
  int watched_ = -1;
};

// Watches a socket for the scope of a blocking step.
class WatchedSocket {
 public:
  WatchedSocket(ConnectInterrupt& interrupt, int fd) : interrupt_(interrupt) { interrupt_.watch(fd); }
  WatchedSocket(const WatchedSocket&) = delete;
  WatchedSocket& operator=(const WatchedSocket&) = delete;
  ~WatchedSocket() { interrupt_.unwatch(); }

 private:
  ConnectInterrupt& interrupt_;
};

}  // namespace quorvane::rabbitmq
