#pragma once
// How long a WebSocket connection waits on the service. The defaults are
// the program's; tests shorten them.

#include <chrono>

namespace quorvane::ws {

struct ConnectionTimes {
  // Until the TCP connection, the TLS handshake (wss) and the upgrade are
  // all done, counted from the first connect (the name lookup is the
  // system resolver's to bound).
  std::chrono::nanoseconds opening_limit = std::chrono::seconds(10);
  // Silence from the service, while the client waits for it, after which
  // the client sends a ping, so that a quiet but live feed is not taken for
  // dead.
  std::chrono::nanoseconds ping_after = std::chrono::seconds(15);
  // Silence (a pong included) after which the connection is dead. The
  // ping does not start it anew.
  std::chrono::nanoseconds dead_after = std::chrono::seconds(30);
  // How long a write (a pong, a close frame) may wait with the service
  // taking none of it.
  std::chrono::nanoseconds write_limit = std::chrono::seconds(10);
};

}  // namespace quorvane::ws
