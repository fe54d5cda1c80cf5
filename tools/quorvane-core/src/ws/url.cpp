#include "tools/quorvane-core/src/ws/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>

namespace quorvane::ws {

namespace urls = boost::urls;

namespace {

constexpr std::uint16_t kWsPort = 80;
constexpr std::uint16_t kWssPort = 443;

AppError url_error(std::string_view reason) { return AppError("Invalid WebSocket URL: " + std::string(reason)); }

}  // namespace

AppResult<WsEndpoint> parse_ws_url(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return fail(url_error("not a URL"));
  const urls::url_view& view = *parsed;
  // Boost.URL 1.81 lets a path follow the authority without a "/": the
  // rest of an unencoded "@" in the password, or text after the port. A
  // connection would then go elsewhere than the URL shown (cut at the last
  // "@" when masked), so such a URL is refused.
  if (const std::string_view path = view.encoded_path(); view.has_authority() && !path.empty() && path[0] != '/') {
    if (path[0] == '@') return fail(url_error("an \"@\" in the user name or password must be written as %40"));
    if (view.has_port()) return fail(url_error("the port must be a number from 1 to 65535"));
    return fail(url_error("not a URL"));
  }

  WsEndpoint endpoint;
  switch (view.scheme_id()) {
    case urls::scheme::ws: endpoint.tls = false; break;
    case urls::scheme::wss: endpoint.tls = true; break;
    default: return fail(url_error("the scheme must be ws or wss"));
  }

  switch (view.host_type()) {
    case urls::host_type::name: break;
    case urls::host_type::ipv4:
    case urls::host_type::ipv6: endpoint.host_is_address = true; break;
    default: return fail(url_error("no host"));
  }
  // Decoded, and an IPv6 literal without its brackets.
  endpoint.host = view.host_address();
  if (endpoint.host.empty()) return fail(url_error("no host"));

  endpoint.port = endpoint.tls ? kWssPort : kWsPort;
  // An empty port ("host:") means the scheme's own.
  if (const std::string_view port = view.port(); !port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return fail(url_error("the port must be a number from 1 to 65535"));
    endpoint.port = static_cast<std::uint16_t>(value);
  }

  // A fragment means nothing to a WebSocket server and is never sent (RFC
  // 6455 forbids one), so an API key added after it, or typed into it,
  // would never arrive: refused rather than connected without it.
  if (view.has_fragment()) return fail(url_error("a fragment (\"#...\") is not allowed; write a \"#\" as %23"));

  endpoint.host_header = view.encoded_host_and_port();
  if (!endpoint.host_header.empty() && endpoint.host_header.back() == ':') endpoint.host_header.pop_back();
  endpoint.target = view.encoded_target();
  if (endpoint.target.empty() || endpoint.target.front() != '/') endpoint.target.insert(0, "/");
  return endpoint;
}

}  // namespace quorvane::ws
