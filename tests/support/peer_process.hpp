#pragma once
// A test peer as a child process (tests/peers/): started with its command
// line, it prints "PORT <n>" once it listens and writes what it sees to a
// record file, one event a line. Also the temporary folders and the
// throw-away certificates the peers use.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/eventually.hpp"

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

class PeerProcess {
 public:
  // The peer's command line, given the peer's own folder (for its script
  // and its record, "record.txt").
  using Command = std::function<std::vector<std::string>(const TempDir&)>;

  // Starts the command (its first word the program's path) and waits until
  // it prints its port; throws when it does not within 10 s. `name` names
  // it in that error.
  PeerProcess(const Command& command, std::string_view name);
  // Stops it (SIGTERM) and waits for it.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // What the peer recorded so far, one event a line.
  std::vector<std::string> records() const;
  // Waits until `done(records())` holds or `limit` has passed.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                std::chrono::milliseconds limit = kEventDeadline) const;
  // Waits until the record holds `line`.
  bool wait_for_line(std::string_view line, std::chrono::milliseconds limit = kEventDeadline) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quorvane::testing
