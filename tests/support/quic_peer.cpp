#include "tests/support/quic_peer.hpp"

#include <fstream>

namespace quorvane::testing {

namespace {

// Node.js from the system (Debian's or NodeSource's nodejs package).
constexpr const char* kNode = "/usr/bin/node";

std::vector<std::string> quic_peer_args(const TempDir& dir, const QuicPeerOptions& options) {
  const std::string script = dir.file("script.json");
  std::ofstream(script) << options.script;
  return {kNode,      QUORVANE_PEERS "/quic_peer.mjs",
          "--script", script,
          "--record", dir.file("record.txt"),
          "--cert",   options.cert,
          "--key",    options.key,
          "--alpn",   options.alpn,
          "--host",   options.host};
}

}  // namespace

QuicPeer::QuicPeer(const QuicPeerOptions& options)
    : PeerProcess([&options](const TempDir& dir) { return quic_peer_args(dir, options); }, "QUIC test peer") {}

std::string QuicPeer::url(std::string_view host) const {
  return "quic://" + std::string(host) + ":" + std::to_string(port());
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

}  // namespace quorvane::testing
