#pragma once
// What a broker connection needs from its URL:
//
//   amqp[s]://[user[:password]@]host[:port][/vhost][?heartbeat=S&connection_timeout=MS&channel_max=N&frame_max=B]
//
// - Port 5672 for amqp and 5671 for amqps unless given.
// - The virtual host is the one path segment, percent-decoded: no path,
//   "/" and "/%2f" all mean "/". A second unencoded "/" is refused.
// - No user information means user "guest" with password "guest"; a user
//   without a password logs in with an empty one.
// - User name and password are percent-decoded; an unencoded "@" in them is
//   refused, since the masked URL (cut at the last "@") and the parser (cut
//   at the first) would read the URL apart.
// - The query may set the four connection settings above, each once; any
//   other parameter or value is refused rather than ignored, so the URL
//   shown is what is used.
//
// A refusal's text never quotes the URL, whose user information may hold
// a password.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "models/result.hpp"

namespace quorvane::rabbitmq {

inline constexpr std::uint16_t kAmqpPort = 5672;
inline constexpr std::uint16_t kAmqpsPort = 5671;

// A dead TCP link is noticed after two missed heartbeats.
inline constexpr std::uint16_t kDefaultHeartbeatSeconds = 60;
// TCP, TLS and the AMQP handshake together.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};

struct AmqpTarget {
  bool tls = false;
  // Percent-decoded; an IPv6 literal without its brackets.
  std::string host;
  bool host_is_address = false;
  std::uint16_t port = kAmqpPort;
  std::string vhost = "/";
  std::string user = "guest";
  std::string password = "guest";
  std::uint16_t heartbeat_seconds = kDefaultHeartbeatSeconds;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  // 0: what the broker offers.
  std::uint16_t channel_max = 0;
  std::uint32_t frame_max = 131072;
};

// The target of `url`, or why it is refused ("invalid broker URL: ...").
Result<AmqpTarget, std::string> parse_amqp_url(std::string_view url);

}  // namespace quorvane::rabbitmq
