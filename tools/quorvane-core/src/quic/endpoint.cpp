#include "tools/quorvane-core/src/quic/endpoint.hpp"

#include <fmt/format.h>

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string_view>

#include "agents/common/src/url_mask.hpp"
#include "tools/quorvane-core/src/async/name_lookup.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// The address text without a zone, for the certificate check.
std::string address_text(const asio::ip::address& address) {
  if (!address.is_v6()) return address.to_string();
  asio::ip::address_v6 v6 = address.to_v6();
  v6.scope_id(0);
  return v6.to_string();
}

// A host as it may appear in a log line: user information in it is a
// mistake that may hold a password.
std::string shown_host(std::string_view host) {
  constexpr std::string_view kScheme = "quic://";
  const std::string masked = mask_url(std::string(kScheme) + std::string(host));
  return masked.substr(kScheme.size());
}

// Why `host` is not asked of the resolver, if it is not.
std::optional<std::string> refusal(std::string_view host) {
  // A user part is no host name: it is refused before any server sees it,
  // as it may carry a password.
  if (host.find('@') != std::string_view::npos)
    return fmt::format("DNS resolution failed for '{}': a QUIC URL has no user part", shown_host(host));
  // The resolver would look up only the text before the NUL.
  if (host.find('\0') != std::string_view::npos)
    return fmt::format("DNS resolution failed for '{}': the name holds a NUL character", host);
  return std::nullopt;
}

}  // namespace

asio::awaitable<AppResult<QuicEndpoint>> resolve_endpoint(const QuicUrl& url) {
  // Each value is built before its co_return: g++ 12 mishandles aggregate
  // temporaries in a coroutine.
  QuicEndpoint endpoint;
  endpoint.server_name = url.host;
  if (url.literal) {
    endpoint.addr = *url.literal;
    endpoint.server_name = address_text(url.literal->address());
    co_return endpoint;
  }
  if (url.host_address) {
    endpoint.addr = udp::endpoint(*url.host_address, url.port);
    co_return endpoint;
  }
  if (std::optional<std::string> refused = refusal(url.host)) co_return app_error(std::move(*refused));
  // The flags leave out "address configured": a machine with loopback
  // addresses only would find no address for "localhost".
  const auto [error, addresses] =
      co_await async::look_up<udp>(url.host, std::to_string(url.port), udp::resolver::numeric_service);
  if (error) co_return app_error(fmt::format("DNS resolution failed for '{}': {}", url.host, error.message()));
  if (addresses.empty()) co_return app_error(fmt::format("No addresses found for '{}'", url.host));
  // The first, in the resolver's order; the others are not tried.
  endpoint.addr = addresses.begin()->endpoint();
  co_return endpoint;
}

std::string endpoint_text(const udp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), endpoint.port());
  return fmt::format("{}:{}", address.to_string(), endpoint.port());
}

}  // namespace quorvane::quic
