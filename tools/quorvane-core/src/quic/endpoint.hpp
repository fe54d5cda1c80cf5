#pragma once
// Where a connection attempt goes: the service's address and the name its
// certificate must carry, from the URL taken apart (url.hpp), looking a
// host name up with the system's resolver before every attempt.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <string>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"

namespace quorvane::quic {

struct QuicEndpoint {
  // The service's address: the literal, or the first address the system's
  // resolver returned.
  boost::asio::ip::udp::endpoint addr;
  // The name the certificate must be issued for; announced in the TLS
  // handshake (SNI) only when it is a DNS name.
  std::string server_name;
};

// An address literal as it stands, a host that is an address without a
// lookup, else the host looked up (async::look_up: a cancellation ends the
// wait at once; the empty host is asked as it stands) and its first
// address taken. Fails with "DNS resolution failed for '{}': {}" (the
// host, the resolver's text, or why the host was not asked for: a user
// part, a NUL) or "No addresses found for '{}'".
boost::asio::awaitable<AppResult<QuicEndpoint>> resolve_endpoint(const QuicUrl& url);

// "127.0.0.1:4433" or "[::1]:4433".
std::string endpoint_text(const boost::asio::ip::udp::endpoint& endpoint);

}  // namespace quorvane::quic
