/*
 * Runs a UDP name server on port 53 of a loopback address of its own; it reads every query and
 * holds it until start_answering(), then replies to held and new queries with a bare "no such
 * name". It also writes the resolv.conf, hosts and nsswitch.conf that a mount namespace binds over
 * /etc, so a program's lookups go to that server. stalled_resolver_available() builds both once as
 * root, runs /bin/true through them and caches the result.
 */
#include "tests/support/stalled_resolver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "tests/support/tmux_pane.hpp"

namespace quorvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr char kLauncher[] = "/usr/bin/unshare";

// A loopback address for the `n`th try: 127.77.x.y, never .0 or .255.
std::string loopback_address(unsigned n) {
  return "127.77." + std::to_string((n >> 8) & 0xff) + "." + std::to_string(1 + (n & 0xff) % 254);
}

// "No such name" for `query`: its header and question, flagged as an
// answer. Empty when it is no query.
std::string no_such_name(const std::string& query) {
  constexpr std::size_t kHeader = 12;
  if (query.size() < kHeader) return {};
  std::size_t end = kHeader;
  while (end < query.size() && query[end] != 0) end += 1 + static_cast<unsigned char>(query[end]);
  end += 1 + 4;  // the root label, then the type and the class
  if (end > query.size()) return {};
  std::string reply = query.substr(0, end);
  reply[2] = static_cast<char>(0x80 | (reply[2] & 0x79));  // an answer; the opcode and RD kept
  reply[3] = static_cast<char>(0x80 | 3);                  // RA, NXDOMAIN
  // Zeroes the answer, authority and additional counts in bytes 6 to 11 and keeps the question
  // count in bytes 4 and 5, because the reply holds only the echoed question.
  for (std::size_t count = 6; count < kHeader; ++count) reply[count] = 0;
  return reply;
}

}  // namespace

SilentNameServer::SilentNameServer() {
  static std::atomic<unsigned> serial{0};
  // Starts from the process id times 16 plus a per-process serial and tries up to 64 consecutive
  // addresses, keeping the first one that binds; if none binds, fd_ stays -1 and bound() is false.
  const unsigned base = static_cast<unsigned>(::getpid()) * 16 + serial++;
  for (unsigned attempt = 0; attempt < 64 && !bind_to(loopback_address(base + attempt)); ++attempt) {
  }
}

SilentNameServer::SilentNameServer(const std::string& address) { (void)bind_to(address); }

bool SilentNameServer::bind_to(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(53);
  if (::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  address_ = address;
  serving_ = std::thread([this] { serve(); });
  return true;
}

SilentNameServer::~SilentNameServer() {
  // serve() sees stop_ within one 20 ms poll, and the socket is closed only after the join because
  // serve() reads it until it returns.
  stop_ = true;
  if (serving_.joinable()) serving_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool SilentNameServer::wait_for_query(std::chrono::milliseconds limit) {
  return eventually([&] { return queries_ > 0; }, limit);
}

void SilentNameServer::start_answering() { answering_ = true; }

void SilentNameServer::serve() {
  struct Query {
    sockaddr_in from;
    std::string bytes;
  };
  std::vector<Query> unanswered;
  const auto answer = [&](const Query& query) {
    const std::string reply = no_such_name(query.bytes);
    if (!reply.empty())
      (void)::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&query.from),
                     sizeof query.from);
  };
  while (!stop_) {
    // Held queries are answered on the first turn of the loop after answering_ is set, even if no
    // new query arrives.
    if (answering_) {
      for (const Query& query : unanswered) answer(query);
      unanswered.clear();
    }
    pollfd incoming{fd_, POLLIN, 0};
    if (::poll(&incoming, 1, 20) != 1) continue;
    std::array<char, 1500> buffer;
    Query query{};
    socklen_t from_size = sizeof query.from;
    const ssize_t got =
        ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&query.from), &from_size);
    if (got <= 0) continue;
    query.bytes.assign(buffer.data(), static_cast<std::size_t>(got));
    // The count goes up before the query is held or answered, so wait_for_query() returns as soon
    // as a lookup reaches the server.
    ++queries_;
    if (answering_) {
      answer(query);
    } else {
      unanswered.push_back(std::move(query));
    }
  }
}

ResolverNamespace::ResolverNamespace(const std::string& server_address, const std::string& options) {
  static std::atomic<int> serial{0};
  dir_ = fs::temp_directory_path() / ("qv-resolver-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  fs::create_directories(dir_);
  std::ofstream(dir_ / "resolv.conf") << "nameserver " << server_address << "\noptions " << options << "\n";
  // With no "localhost" entry, the "files dns" order makes that lookup fall through to the name
  // server.
  std::ofstream(dir_ / "hosts") << "# no localhost: it is asked of the name server\n";
  std::ofstream(dir_ / "nsswitch.conf") << "hosts: files dns\n";
}

ResolverNamespace::~ResolverNamespace() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string ResolverNamespace::launcher() { return kLauncher; }

std::vector<std::string> ResolverNamespace::launcher_args(const std::string& program,
                                                          const std::vector<std::string>& args) const {
  const auto bind = [&](const char* file, const char* target) {
    return "mount --bind " + shell_quoted((dir_ / file).string()) + " " + target;
  };
  // A machine without an nsswitch.conf asks DNS first anyway.
  const std::string script = bind("resolv.conf", "/etc/resolv.conf") + " && " + bind("hosts", "/etc/hosts") +
                             " && { [ ! -e /etc/nsswitch.conf ] || " + bind("nsswitch.conf", "/etc/nsswitch.conf") +
                             "; } && exec \"$0\" \"$@\"";
  // sh -c takes the word after the script as $0 and the rest as $@, so the final exec "$0" "$@"
  // replaces the shell with `program` and `args` under the shell's process id.
  std::vector<std::string> all = {"--mount", "/bin/sh", "-c", script, program};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

bool stalled_resolver_available() {
  static std::once_flag once;
  static bool available = false;
  std::call_once(once, [] {
    if (::geteuid() != 0 || !fs::exists(kLauncher)) return;
    const SilentNameServer server;
    if (!server.bound()) return;
    // The trial runs /bin/true, so it checks only that the namespace and its bind mounts can be
    // made, not that any lookup works.
    const ResolverNamespace space(server.address(), "timeout:1 attempts:1");
    std::string command = kLauncher;
    for (const std::string& arg : space.launcher_args("/bin/true", {})) command += " " + shell_quoted(arg);
    available = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  });
  return available;
}

}  // namespace quorvane::testing
