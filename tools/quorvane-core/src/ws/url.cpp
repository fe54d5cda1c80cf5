/*
 * Parses a ws or wss URL into the pieces one WebSocket connection needs: whether TLS is used, the
 * host to look up, the port, the Host header and the request target. Boost.URL parses the text,
 * then the shared authority helpers check and split the host and port; their faults are mapped by
 * authority_error to fixed reasons. Every failure text is built by url_error from a fixed reason
 * string.
 */
#include "tools/quorvane-core/src/ws/url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/scheme.hpp>
#include <boost/url/url_view.hpp>

#include "agents/common/src/url_authority.hpp"

namespace quorvane::ws {

namespace urls = boost::urls;

namespace {

constexpr std::uint16_t kWsPort = 80;
constexpr std::uint16_t kWssPort = 443;

AppError url_error(std::string_view reason) { return AppError("Invalid WebSocket URL: " + std::string(reason)); }

// TextAfterHost, and any fault value not listed, falls through to the generic "not a URL" text.
AppError authority_error(AuthorityFault fault) {
  switch (fault) {
    case AuthorityFault::AtInUserInfo: return url_error(kAtInUserInfoText);
    case AuthorityFault::TextAfterPort:
    case AuthorityFault::BadPort: return url_error(kBadPortText);
    case AuthorityFault::NoHost: return url_error(kNoHostText);
    case AuthorityFault::TextAfterHost: break;
  }
  return url_error("not a URL");
}

}  // namespace

AppResult<WsEndpoint> parse_ws_url(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return fail(url_error("not a URL"));
  const urls::url_view& view = *parsed;
  // This runs before the scheme test, so a URL with both kinds of fault reports the authority
  // fault.
  if (const auto fault = path_after_authority_fault(view)) return fail(authority_error(*fault));

  WsEndpoint endpoint;
  switch (view.scheme_id()) {
    case urls::scheme::ws: endpoint.tls = false; break;
    case urls::scheme::wss: endpoint.tls = true; break;
    default: return fail(url_error("the scheme must be ws or wss"));
  }

  auto authority = url_authority(view);
  if (!authority) return fail(authority_error(authority.error()));
  endpoint.host = std::move(authority->host);
  endpoint.host_is_address = authority->host_is_address;
  endpoint.port = authority->port.value_or(endpoint.tls ? kWssPort : kWsPort);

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
