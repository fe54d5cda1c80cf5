#pragma once
// What the client and the alert service agree on over QUIC, in one place:
// the application protocol, the framing and its limits, the lines the
// client sends besides the auth line, the close at shutdown, the transport
// parameters the client advertises, and the TLS alert of a service that
// speaks another protocol. The times are TransportTimes (connection.hpp).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::quic {

// The application protocol (ALPN) the service must speak.
inline constexpr std::string_view kAlpn = "palvorine-alerts";

// ---- the framing ------------------------------------------------------------

// Each unidirectional stream carries one message: a big-endian length of
// this many bytes, then the JSON text.
inline constexpr std::size_t kLengthBytes = 4;
// The largest message a stream may carry, after its length.
inline constexpr std::uint32_t kMaxMessage = 1'000'000;
// The service's reply to the auth line, before its line feed.
inline constexpr std::size_t kMaxReplyLine = 4096;
// The answer to an app-level ping, on the client's stream: 18 bytes.
inline constexpr std::string_view kPongLine = "{\"action\":\"pong\"}\n";
// Pongs wait on the client's stream until the service's flow control lets
// them through, without holding up the messages; past this many bytes
// waiting (227 pongs) a pong is dropped, so a service that stops reading
// its stream cannot make them pile up.
inline constexpr std::size_t kMaxWaitingPongBytes = 4 * 1024;

// ---- the close at shutdown ----------------------------------------------------

inline constexpr std::uint64_t kShutdownCloseCode = 0;
inline constexpr std::string_view kShutdownCloseReason = "shutdown";

// ---- the transport parameters -------------------------------------------------

// What the service may open and send before the reader takes anything: 100
// unidirectional streams of kStreamWindow bytes each (a message of up to
// that size, with its length, flows without waiting for its turn).
inline constexpr std::uint64_t kMaxStreamsUni = 100;
inline constexpr std::uint64_t kStreamWindow = 32 * 1024;
// The most a stream may carry once the reader has allowed it its message.
inline constexpr std::uint64_t kMaxStreamData = kLengthBytes + kMaxMessage;
// The client's own stream: the reply to the auth line.
inline constexpr std::uint64_t kControlStreamWindow = 64 * 1024;
// The service's data the client holds at most: every waiting stream full,
// the stream being read with all of its message (the streams' own windows
// keep it there).
inline constexpr std::uint64_t kMaxHeldBytes = kMaxStreamsUni * kStreamWindow + kMaxStreamData + kControlStreamWindow;
// The connection's window: a third more than that. ngtcp2 tells the
// service what the client has taken only once it is more than a quarter of
// this window, so up to a quarter may still count against the service;
// the third covers it, and the stream being read can always complete.
inline constexpr std::uint64_t kConnectionWindow = kMaxHeldBytes + kMaxHeldBytes / 3 + 1;
static_assert(4 * (kConnectionWindow - kMaxHeldBytes) > kConnectionWindow,
              "with every stream full, what the client has taken must be more than a quarter of the window");

// ---- TLS alerts -----------------------------------------------------------------

// no_application_protocol: the peer speaks none of the protocols offered.
inline constexpr std::uint8_t kTlsAlertNoApplicationProtocol = 120;
// A transport error code from 0x100 to 0x1ff carries a TLS alert: 0x178 is
// no_application_protocol.
inline constexpr std::uint64_t kCryptoErrorBase = 0x100;

}  // namespace quorvane::quic
