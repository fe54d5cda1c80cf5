#pragma once
// The WebSocket test peer (tests/peers/ws_peer.py) as a child process, and
// the throw-away certificates of the wss tests.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing {

// A fresh folder under the temporary directory, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Two test CAs and server certificates made with the openssl command line
// (tests/peers/make_test_certs): ca.pem, other-ca.pem, server.{pem,key}
// for localhost/127.0.0.1/::1, wrong-name.{pem,key} for elsewhere.invalid.
class TestCertificates {
 public:
  TestCertificates();
  std::string path(std::string_view name) const { return dir_.file(name); }
  // The file's text.
  std::string pem(std::string_view name) const;

 private:
  TempDir dir_;
};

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
  ~WsPeer();
  WsPeer(const WsPeer&) = delete;
  WsPeer& operator=(const WsPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:{port}{path}" (wss with TLS).
  std::string url(std::string_view path = "/") const;

  // What the peer recorded so far, one event a line.
  std::vector<std::string> records() const;
  // Waits until `done(records())` holds or `limit` has passed.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;
  // Waits until the record holds `line`.
  bool wait_for_line(std::string_view line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

 private:
  TempDir dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quorvane::testing
