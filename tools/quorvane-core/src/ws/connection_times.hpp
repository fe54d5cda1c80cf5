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
};

}  // namespace quorvane::ws
