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

class WsPeer {
 public:
  // Starts the peer and waits until it listens; throws when it does not
  // within 10 s.
  explicit WsPeer(WsPeerOptions options = {});

  std::uint16_t port() const { return process_.port(); }
  // "ws://127.0.0.1:{port}{path}" (wss with TLS).
  std::string url(std::string_view path = "/") const;

  // What the peer recorded so far, one event a line.
  std::vector<std::string> records() const { return process_.records(); }
  // Waits until `done(records())` holds or `limit` has passed.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    return process_.wait_for(done, limit);
  }
  // Waits until the record holds `line`.
  bool wait_for_line(std::string_view line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    return process_.wait_for_line(line, limit);
  }

 private:
  TempDir dir_;
  bool tls_ = false;
  PeerProcess process_;
};

}  // namespace quorvane::testing
