#pragma once
// One blocking call of the system's resolver (getaddrinfo), with its
// failure in Asio's words, for lookup_service.hpp.
//
// Why not Asio's own blocking resolve: it hands an empty host name to
// getaddrinfo as no name at all, which getaddrinfo answers with this
// machine's loopback addresses; here the name goes as it stands. Its
// translation of getaddrinfo's failures is private to it, so
// lookup_error() gives the same error codes (and so the same texts, such
// as "Host not found (authoritative)").

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <vector>

namespace quorvane::async {

struct LookupRequest {
  std::string host;
  // Empty for none.
  std::string service;
  // getaddrinfo's hints: AI_* flags (Asio's resolver flags are these), the
  // socket type and protocol; any address family.
  int flags = 0;
  int socket_type = 0;
  int protocol = 0;
};

struct FoundAddress {
  boost::asio::ip::address address;
  unsigned short port = 0;
};

struct LookupAnswer {
  boost::system::error_code error;
  // IPv4 and IPv6 addresses only, in the resolver's order.
  std::vector<FoundAddress> addresses;
};

// Blocks until the resolver answers.
LookupAnswer look_up_blocking(const LookupRequest& request);

// A getaddrinfo result code (and errno after it, for EAI_SYSTEM) as the
// error code Asio's resolver reports for it.
boost::system::error_code lookup_error(int code, int saved_errno);

}  // namespace quorvane::async
