#pragma once
// The authority of a URL (host and port) as the program's URL parsers take
// it from Boost.URL, with the checks they share. The faults are data: each
// parser words them in its own texts, and decides where in its own order
// of checks they come.

#include <boost/url/url_view.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/result.hpp"

namespace quorvane {

enum class AuthorityFault : std::uint8_t {
  // An unencoded "@" in the user name or password. mask_url cuts the user
  // information at the last "@", a connection would go to the host after
  // the first: what is shown must be what is used.
  AtInUserInfo,
  // Text after the port, before any "/".
  TextAfterPort,
  // Other text after the authority, before any "/".
  TextAfterHost,
  // No host, or one that is neither a name nor an IP literal ("[v1.x]").
  NoHost,
  // A port that is not a number from 1 to 65535.
  BadPort,
};

// The texts both parsers give for the faults they word alike.
inline constexpr std::string_view kAtInUserInfoText = "an \"@\" in the user name or password must be written as %40";
inline constexpr std::string_view kNoHostText = "no host";
inline constexpr std::string_view kBadPortText = "the port must be a number from 1 to 65535";

// Boost.URL 1.81 lets a path follow the authority without a "/": the rest
// of an unencoded "@" in the password, or text after the port. A
// connection would then go elsewhere than the URL shown, so such a URL is
// refused. Nothing for a URL without an authority or with a sound path.
std::optional<AuthorityFault> path_after_authority_fault(const boost::urls::url_view& url);

struct UrlAuthority {
  // Percent-decoded; an IPv6 literal without its brackets.
  std::string host;
  // An IPv4 or IPv6 literal rather than a name.
  bool host_is_address = false;
  // Nothing when the URL gives none, or an empty one ("host:"): the
  // scheme's own port applies.
  std::optional<std::uint16_t> port;
};

// The host and port, or NoHost / BadPort.
Result<UrlAuthority, AuthorityFault> url_authority(const boost::urls::url_view& url);

}  // namespace quorvane
