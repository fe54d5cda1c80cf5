#pragma once
// A name server that never answers, and a mount namespace that sends a
// program's lookups to it: for tests of what a lookup stalled behind a
// dead DNS server does to a stop. In the namespace /etc/resolv.conf names
// only this server, /etc/hosts holds no "localhost" and /etc/nsswitch.conf
// asks the hosts file, then DNS, so a lookup of "localhost" is a query to
// the server, whatever this machine's own configuration says. Nothing
// there names a server off this machine.
//
// Needs root (a mount namespace, port 53): a test skips where
// stalled_resolver_available() says no.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.hpp"

namespace quorvane::testing {

// A UDP socket on port 53 of a loopback address of its own (127.77.x.y,
// unique to the process and the server), whose thread reads queries and
// answers none until asked to.
class SilentNameServer {
 public:
  SilentNameServer();
  // On `address`, one a server of another process chose (which let it go
  // for this one).
  explicit SilentNameServer(const std::string& address);
  ~SilentNameServer();
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool bound() const { return fd_ >= 0; }
  const std::string& address() const { return address_; }
  // Waits until a query has come in: the lookup is under way.
  bool wait_for_query(std::chrono::milliseconds limit = kEventDeadline);
  // From now on answers every query, those already in and those to come,
  // with "no such name", so a stalled lookup returns.
  void start_answering();

 private:
  bool bind_to(const std::string& address);
  void serve();

  int fd_ = -1;
  std::string address_;
  std::atomic<int> queries_{0};
  std::atomic<bool> answering_{false};
  std::atomic<bool> stop_{false};
  std::thread serving_;
};

// The files of the namespace, in a folder of their own, for the name
// server on `server_address` and resolver options such as
// "timeout:30 attempts:3".
class ResolverNamespace {
 public:
  ResolverNamespace(const std::string& server_address, const std::string& options);
  ~ResolverNamespace();
  ResolverNamespace(const ResolverNamespace&) = delete;
  ResolverNamespace& operator=(const ResolverNamespace&) = delete;

  // The program to run in place of `program` (by its absolute path), and
  // its arguments: `program` with `args` in the namespace, with the same
  // process id.
  static std::string launcher();
  std::vector<std::string> launcher_args(const std::string& program, const std::vector<std::string>& args) const;

 private:
  std::filesystem::path dir_;
};

// Whether this machine lets a test make the namespace and bind port 53.
bool stalled_resolver_available();

}  // namespace quorvane::testing
