/*
 * Starts tests/peers/ws_peer.py under python3 as a PeerProcess. The connection script goes into a
 * file in the peer's temporary folder, and the peer writes its record there too. url() builds the
 * address from the port it listens on.
 */
#include "tests/support/ws_peer.hpp"

#include <fstream>

namespace quorvane::testing {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::vector<std::string> ws_peer_args(const TempDir& dir, const WsPeerOptions& options) {
  const std::string script = dir.file("script.json");
  std::ofstream(script) << options.script;
  std::vector<std::string> args{kPython,    QUORVANE_PEERS "/ws_peer.py", "--script", script,
                                "--record", dir.file("record.txt")};
  // A certificate without a key passes an empty string after --key.
  if (options.cert) args.insert(args.end(), {"--cert", *options.cert, "--key", options.key.value_or("")});
  args.insert(args.end(), options.args.begin(), options.args.end());
  return args;
}

}  // namespace

WsPeer::WsPeer(WsPeerOptions options)
    : PeerProcess([&options](const TempDir& dir) { return ws_peer_args(dir, options); }, "WebSocket test peer"),
      tls_(options.cert.has_value()) {}

std::string WsPeer::url(std::string_view path) const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

}  // namespace quorvane::testing
