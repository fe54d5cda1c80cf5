/*
 * Checks the authority of a URL that Boost.URL has already parsed and takes its host and port from
 * it. path_after_authority_fault looks only at the path, for text stuck to the authority, and
 * url_authority classifies the host and checks the port. Neither calls the other, so each caller
 * picks the order of the two checks.
 */
#include "agents/common/src/url_authority.hpp"

#include <charconv>

namespace quorvane {

namespace urls = boost::urls;

std::optional<AuthorityFault> path_after_authority_fault(const urls::url_view& url) {
  const std::string_view path = url.encoded_path();
  // Only a non-empty path without a leading "/" behind an authority is a fault; its first
  // character and whether a port was parsed pick which one.
  if (!url.has_authority() || path.empty() || path[0] == '/') return std::nullopt;
  if (path[0] == '@') return AuthorityFault::AtInUserInfo;
  if (url.has_port()) return AuthorityFault::TextAfterPort;
  return AuthorityFault::TextAfterHost;
}

Result<UrlAuthority, AuthorityFault> url_authority(const urls::url_view& url) {
  UrlAuthority authority;
  switch (url.host_type()) {
    case urls::host_type::name: break;
    case urls::host_type::ipv4:
    case urls::host_type::ipv6: authority.host_is_address = true; break;
    default: return fail(AuthorityFault::NoHost);
  }
  // Decoded, and an IPv6 literal without its brackets.
  authority.host = url.host_address();
  if (authority.host.empty()) return fail(AuthorityFault::NoHost);

  if (const std::string_view port = url.port(); !port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses digits followed by other text, from_chars fails on overflow, and "0"
    // or "70000" fail the range.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return fail(AuthorityFault::BadPort);
    authority.port = static_cast<std::uint16_t>(value);
  }
  return authority;
}

}  // namespace quorvane
