#pragma once
// The QUIC URL of the alert service: "quic://" then an address literal
// with its port (a.b.c.d:port, [v6]:port) or a host, a colon and a port,
// and nothing after the port. Parsed again before every connection attempt.

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::quic {

struct QuicEndpoint {
  // The service's address: the literal, or the first address the system's
  // resolver returned.
  boost::asio::ip::udp::endpoint addr;
  // The name the certificate must be issued for; announced in the TLS
  // handshake (SNI) only when it is a DNS name.
  std::string server_name;
};

// The URL taken apart, before any lookup: an address literal with its
// port, or a host (possibly empty, possibly an address) and a port.
struct QuicUrl {
  std::optional<boost::asio::ip::udp::endpoint> literal;
  std::string host;
  std::uint16_t port = 0;
};

// Fails with the first three texts of parse_quic_url.
AppResult<QuicUrl> split_quic_url(std::string_view url);

// Fails with "QUIC URL must start with quic://", "QUIC URL must include
// port: {}", "Invalid port '{}': {}", "DNS resolution failed for '{}': {}"
// or "No addresses found for '{}'". Blocks while the resolver looks a name
// up.
AppResult<QuicEndpoint> parse_quic_url(std::string_view url);

// "127.0.0.1:4433" or "[::1]:4433".
std::string endpoint_text(const boost::asio::ip::udp::endpoint& endpoint);

}  // namespace quorvane::quic
