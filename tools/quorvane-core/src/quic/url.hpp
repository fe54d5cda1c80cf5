#pragma once
// The QUIC URL of the alert service: "quic://" then an address literal
// with its port (a.b.c.d:port, [v6]:port) or a host, a colon and a port,
// and nothing after the port. Parsed again before every connection attempt.

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"

namespace quorvane::quic {

// The URL taken apart: an address literal with its port, or a host
// (possibly empty) and a port.
struct QuicUrl {
  // a.b.c.d:port or [v6]:port, as a whole.
  std::optional<boost::asio::ip::udp::endpoint> literal;
  // Otherwise the text before the last colon...
  std::string host;
  // ... and its address when it is one without a zone (an IPv6 address
  // without brackets splits at the last colon): no lookup is needed.
  std::optional<boost::asio::ip::address> host_address;
  std::uint16_t port = 0;
};

// Takes the URL apart, without any lookup (endpoint.hpp turns it into an
// address). Fails with "QUIC URL must start with quic://", "QUIC URL must
// include port: {}" or "Invalid port '{}': {}".
AppResult<QuicUrl> parse_quic_url(std::string_view url);

}  // namespace quorvane::quic
