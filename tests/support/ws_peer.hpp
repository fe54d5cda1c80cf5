#pragma once
// The WebSocket test peer (tests/peers/ws_peer.py) as a child process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/peer_process.hpp"

namespace quorvane::testing {

struct WsPeerOptions {
  // The connection script (see ws_peer.py).
  std::string script = R"({"connections":[{}]})";
  // TLS with this certificate and key (files), else plain.
  std::optional<std::string> cert;
  std::optional<std::string> key;
  // Further arguments, such as "--demo".
  std::vector<std::string> args;
};

class WsPeer : public PeerProcess {
 public:
  // Starts the peer and waits until it listens; throws when it does not
  // within 10 s.
  explicit WsPeer(WsPeerOptions options = {});

  // "ws://127.0.0.1:{port}{path}" (wss with TLS).
  std::string url(std::string_view path = "/") const;

 private:
  bool tls_ = false;
};

}  // namespace quorvane::testing
