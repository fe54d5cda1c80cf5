#pragma once
// The QUIC test peer (tests/peers/quic_peer.mjs, on @matrixai/quic under
// Node.js) as a child process, serving the test certificates.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/peer_process.hpp"

namespace quorvane::testing {

struct QuicPeerOptions {
  // The connection script (see quic_peer.mjs).
  std::string script = R"({"connections":[{}]})";
  // Certificate and key files.
  std::string cert;
  std::string key;
  // The application protocol the peer speaks.
  std::string alpn = "palvorine-alerts";
  // The address it listens on.
  std::string host = "127.0.0.1";
};

class QuicPeer : public PeerProcess {
 public:
  // Starts the peer and waits until it listens; throws when it does not
  // within 10 s.
  explicit QuicPeer(const QuicPeerOptions& options);

  // "quic://{host}:{port}", the host as given ("127.0.0.1" by default).
  std::string url(std::string_view host = "127.0.0.1") const;
};

// `bytes` as lower-case hex, as the QUIC peer records them.
std::string hex(std::string_view bytes);

}  // namespace quorvane::testing
