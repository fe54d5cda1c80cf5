#include "tools/quorvane-core/src/quic/url.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <optional>

namespace quorvane::quic {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

constexpr std::string_view kScheme = "quic://";

// The port as an unsigned 16-bit decimal: an optional "+", then digits,
// read left to right; the reasons are the texts users of the service's
// other clients know.
Result<std::uint16_t, std::string_view> parse_port(std::string_view text) {
  if (text.empty()) return fail(std::string_view("cannot parse integer from empty string"));
  if (text == "+" || text == "-") return fail(std::string_view("invalid digit found in string"));
  if (text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return fail(std::string_view("invalid digit found in string"));
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return fail(std::string_view("number too large to fit in target type"));
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<asio::ip::address> address_literal(std::string_view text) {
  boost::system::error_code error;
  const auto address = asio::ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

// An address literal with its port as a whole: a.b.c.d:port or
// [v6]:port (a numeric zone allowed inside the brackets); the port digits
// only.
std::optional<udp::endpoint> socket_address_literal(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (port.empty() || port.front() == '+') return std::nullopt;
  const auto number = parse_port(port);
  if (!number) return std::nullopt;
  const bool bracketed = text.front() == '[';
  const auto address = address_literal(host);
  if (!address || address->is_v6() != bracketed) return std::nullopt;
  // A zone is only for an IPv6 literal, and only as a number.
  if (const auto zone = host.find('%'); zone != std::string_view::npos) {
    const std::string_view id = host.substr(zone + 1);
    if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  }
  return udp::endpoint(*address, *number);
}

}  // namespace

AppResult<QuicUrl> parse_quic_url(std::string_view url) {
  if (url.size() < kScheme.size() || url.substr(0, kScheme.size()) != kScheme)
    return app_error("QUIC URL must start with quic://");
  const std::string_view rest = url.substr(kScheme.size());
  QuicUrl parts;
  if (const auto literal = socket_address_literal(rest)) {
    parts.literal = *literal;
    parts.port = literal->port();
    return parts;
  }
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos) return app_error(fmt::format("QUIC URL must include port: {}", rest));
  const std::string_view port_text = rest.substr(colon + 1);
  const auto port = parse_port(port_text);
  if (!port) return app_error(fmt::format("Invalid port '{}': {}", port_text, port.error()));
  parts.host = std::string(rest.substr(0, colon));
  parts.port = *port;
  // An address needs no lookup; one with a zone goes to the resolver, which
  // knows the interface names.
  if (parts.host.find('%') == std::string::npos) parts.host_address = address_literal(parts.host);
  return parts;
}

}  // namespace quorvane::quic
