/*
 * Turns an amqp or amqps broker URL into an AmqpTarget, refusing anything it cannot read in full.
 * parse_amqp_url lets Boost.URL split the text, then checks the scheme, the authority (through
 * path_after_authority_fault and url_authority), the user information, the single virtual-host
 * segment and decoded NUL bytes. Last, it hands the query to apply_query, which writes the four
 * connection settings into the same target. Fields that no part of the URL sets keep AmqpTarget's
 * defaults, and every refusal text passes through refused(), which adds the common prefix.
 */
#include "agents/common/src/rabbitmq/amqp_url.hpp"

#include <boost/url/grammar/ci_string.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>
#include <limits>
#include <optional>

#include "agents/common/src/url_authority.hpp"

namespace quorvane::rabbitmq {

namespace urls = boost::urls;

namespace {

using Parsed = Result<AmqpTarget, std::string>;

Failure<std::string> refused(std::string_view reason) { return {"invalid broker URL: " + std::string(reason)}; }

// TextAfterPort, TextAfterHost and BadPort all fall through to the bad-port text.
Failure<std::string> refused(AuthorityFault fault) {
  switch (fault) {
    case AuthorityFault::AtInUserInfo: return refused(kAtInUserInfoText);
    case AuthorityFault::NoHost: return refused(kNoHostText);
    case AuthorityFault::TextAfterPort:
    case AuthorityFault::TextAfterHost:
    case AuthorityFault::BadPort: break;
  }
  return refused(kBadPortText);
}

// A decimal number of [low, high], nothing else.
template <class T>
std::optional<T> number_in(std::string_view text, std::uint64_t low, std::uint64_t high) {
  // The text is read as a uint64 and only then range-checked. "70000" for heartbeat parses but
  // exceeds 65535, while "30s", "" and "-1" fail because from_chars stops early or rejects them.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return static_cast<T>(value);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// "heartbeat=30&connection_timeout=5000": each setting once, nothing else.
std::optional<std::string> apply_query(const urls::url_view& view, AmqpTarget& target) {
  // Flags by setting, so a second occurrence is caught: 0 heartbeat, 1 connection_timeout, 2
  // channel_max, 3 frame_max.
  bool seen[4] = {false, false, false, false};
  for (const auto& param : view.params()) {
    const std::string_view key = param.key;
    const std::string_view value = param.value;
    // Only fully empty parameters are skipped; "=5" has an empty key but a value, so it reaches
    // the unknown-key refusal.
    if (key.empty() && !param.has_value) continue;  // "?" alone, "&&"
    int index = -1;
    bool valid = false;
    if (key == "heartbeat") {
      index = 0;
      const auto seconds = number_in<std::uint16_t>(value, 0, std::numeric_limits<std::uint16_t>::max());
      if ((valid = seconds.has_value())) target.heartbeat_seconds = *seconds;
    } else if (key == "connection_timeout") {
      index = 1;
      const auto ms = number_in<std::uint32_t>(value, 1, std::numeric_limits<std::uint32_t>::max());
      if ((valid = ms.has_value())) target.connect_timeout = std::chrono::milliseconds(*ms);
    } else if (key == "channel_max") {
      index = 2;
      const auto channels = number_in<std::uint16_t>(value, 0, std::numeric_limits<std::uint16_t>::max());
      if ((valid = channels.has_value())) target.channel_max = *channels;
    } else if (key == "frame_max") {
      index = 3;
      // The upper bound is the int32 maximum, 2147483647, although the field is a uint32.
      const auto bytes = number_in<std::uint32_t>(value, 4096, std::numeric_limits<std::int32_t>::max());
      if ((valid = bytes.has_value())) target.frame_max = *bytes;
    } else {
      return "the query may only set heartbeat, connection_timeout, channel_max and frame_max";
    }
    // The duplicate check runs before the value check, so "heartbeat=1&heartbeat=x" reports the
    // repetition rather than the bad value.
    if (seen[index]) return "a query parameter is given twice";
    seen[index] = true;
    // "heartbeat" with no "=" and "heartbeat=" are both refused.
    if (!valid || !param.has_value) {
      switch (index) {
        case 0: return "heartbeat must be a number of seconds from 0 to 65535";
        case 1: return "connection_timeout must be a number of milliseconds from 1 to 4294967295";
        case 2: return "channel_max must be a number from 0 to 65535";
        default: return "frame_max must be a number of bytes from 4096 to 2147483647";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Parsed parse_amqp_url(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return refused("not a URL");
  const urls::url_view& view = *parsed;

  AmqpTarget target;
  if (urls::grammar::ci_is_equal(view.scheme(), "amqp")) {
    target.tls = false;
  } else if (urls::grammar::ci_is_equal(view.scheme(), "amqps")) {
    target.tls = true;
  } else {
    return refused("the scheme must be amqp or amqps");
  }
  if (!view.has_authority()) return refused(kNoHostText);
  if (view.has_fragment()) return refused("a fragment (\"#\") has no meaning here");

  if (const auto fault = path_after_authority_fault(view)) return refused(*fault);
  auto authority = url_authority(view);
  if (!authority) return refused(authority.error());
  target.host = std::move(authority->host);
  target.host_is_address = authority->host_is_address;
  // The default port depends on tls, so the scheme has to be settled first: amqps gives 5671, amqp
  // gives 5672.
  target.port = authority->port.value_or(target.tls ? kAmqpsPort : kAmqpPort);

  if (view.has_userinfo()) {
    target.user = view.encoded_user().decode();
    // "user@host" logs in with an empty password; without user information the guest defaults
    // stay.
    target.password = view.has_password() ? view.encoded_password().decode() : std::string();
  }

  // A path of "" or "/" keeps vhost "/". "/prod" gives "prod", "/%2f" decodes to "/", and "/a/b"
  // is refused.
  if (const std::string_view path = view.encoded_path(); path.size() > 1) {
    const std::string_view segment = path.substr(1);
    if (segment.find('/') != std::string_view::npos)
      return refused("the virtual host is one path segment; write a \"/\" in it as %2F");
    target.vhost = urls::pct_string_view(segment).decode();
  }

  // Checked after decoding, because "%00" only becomes a NUL byte once decoded.
  if (has_nul(target.host) || has_nul(target.user) || has_nul(target.password) || has_nul(target.vhost))
    return refused("%00 is not allowed");

  if (view.has_query()) {
    if (auto reason = apply_query(view, target)) return refused(*reason);
  }
  return target;
}

}  // namespace quorvane::rabbitmq
