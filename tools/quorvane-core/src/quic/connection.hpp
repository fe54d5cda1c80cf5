#pragma once
// One QUIC client connection: ngtcp2's protocol engine with a GnuTLS
// session, driven by an Asio UDP socket and timers, with awaitable steps so
// that the alert protocol above it reads top to bottom.
//
// Why an adapter of our own: ngtcp2 does no I/O and no waiting; it hands
// out packets to send and a time to be woken at. This class owns the
// socket, the timers, the TLS session and the ngtcp2 connection (a static
// callback table forwards into it), pumps datagrams in and out, and parks
// the one step the protocol is waiting in until it can go on.
//
// Everything runs on the executor it was opened with, which must be a
// strand or a single-threaded context (ngtcp2 and GnuTLS objects are not
// thread-safe): the consumer task's strand. Each awaitable step honours
// Asio cancellation (the shutdown's, see async/cancel_at_shutdown.hpp) and
// then ends with an error the caller does not look at.
//
// Bounds: the service can open at most 100 unidirectional streams ahead of
// the reader (one more each time the reader drops one) and send
// kStreamWindow bytes on each; the reader lets the stream it reads take its
// whole message (allow()). These windows keep what the client holds of the
// service's data to kMaxHeldBytes; the connection's window
// (kConnectionWindow) covers all of it at once and what the transport has
// not yet handed back, so whatever the service does within these limits,
// the stream being read can always complete.
// A service that stops answering ends the connection after the idle time;
// a handshake without answer ends after the handshake time.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/quic/endpoint.hpp"
#include "tools/quorvane-core/src/quic/protocol.hpp"
#include "tools/quorvane-core/src/tls/gnutls_client.hpp"

namespace quorvane::quic {

using StreamId = std::int64_t;

// The connection's times. The defaults are the program's; tests shorten
// them.
struct TransportTimes {
  // Until the handshake must be complete.
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
  // Silence from the service after which the connection is dead.
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(30);
  // Silence after which the client sends a ping, so a quiet but live feed
  // is not taken for dead.
  std::chrono::nanoseconds keep_alive = std::chrono::seconds(15);
  // Until the authentication exchange must be complete: the client's
  // stream opened, the auth line taken by the transport, the service's
  // reply in.
  std::chrono::nanoseconds reply_timeout = std::chrono::seconds(10);
  // How long a message stream may stay quiet (see ReadLimit) before it is
  // given up. A live service writes a message in one go, and QUIC repairs
  // a lost datagram within a round trip or two, so seconds without data
  // inside a message mean the service has stopped; and this is the most a
  // broken message holds up the ones behind it.
  std::chrono::nanoseconds stream_quiet_limit = std::chrono::seconds(10);
};

// Why a step on a stream (opening, writing, reading) did not complete.
enum class StreamFailure {
  Ended,       // the stream ended first
  Reset,       // the service reset the stream
  Refused,     // the service stopped the stream, or the transport refused the step
  TimedOut,    // the step's limit passed first
  Backlogged,  // more would wait for the service's flow control than the stream may queue
  Closed,      // the connection ended first
  Cancelled,   // the awaiting operation was cancelled
};

struct StreamError {
  StreamFailure failure;
  std::string text;
};

template <class T>
using StreamResult = Result<T, StreamError>;
using ReadResult = StreamResult<std::string>;

// Less than this on a stream is no progress: a trickle is as quiet as a
// stop.
inline constexpr std::uint64_t kSteadyProgress = 1024;

// When a read stops waiting for its bytes: never, at a fixed time, or once
// the stream has been quiet for a while. A stream is quiet while the
// service may send on it but less than kSteadyProgress bytes have come
// since it opened, since the reader allowed it more or since the last such
// step: a service that has stopped, or trickles, is quiet; one held back by
// the client's own window is not.
struct ReadLimit {
  static ReadLimit none() { return {}; }
  static ReadLimit at(std::chrono::steady_clock::time_point deadline) { return {deadline, std::nullopt}; }
  static ReadLimit quiet_for(std::chrono::nanoseconds limit) { return {std::nullopt, limit}; }

  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::optional<std::chrono::nanoseconds> quiet;
};

// Counts of a connection, for the tests and the benchmarks.
struct ConnectionStats {
  // Streams the service opened that ngtcp2 released.
  std::uint64_t uni_streams_closed = 0;
  // The most of the service's stream data the client held at once.
  std::uint64_t peak_held_bytes = 0;
  // The most of the client's own data that waited at once for the
  // transport to take it (the service's flow control held it back).
  std::uint64_t peak_waiting_bytes = 0;
};

namespace connection_detail {
class State;
}

class Connection {
 public:
  // Binds a UDP socket in the family of `endpoint.addr` (port 0), connects
  // it there (an ICMP unreachable then fails the connection at once) and
  // sends the first handshake flight. Fails with the system's or the
  // library's text.
  static AppResult<Connection> open(const boost::asio::any_io_executor& executor, const QuicEndpoint& endpoint,
                                    const tls::GnutlsCredentials& credentials, const TransportTimes& times = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  // Ends a connection that is still open (application error 0, no reason)
  // and releases everything.
  ~Connection();

  // The handshake to its end, with the certificate verified and the
  // application protocol agreed.
  boost::asio::awaitable<AppResult<void>> handshake();

  // A new bidirectional stream, once the service allows one, or TimedOut
  // once `deadline` has passed.
  boost::asio::awaitable<StreamResult<StreamId>> open_bidi_stream(
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

  // Queues `bytes` on the stream and waits until the transport has taken
  // all of them (not until they are acknowledged), or TimedOut once
  // `deadline` has passed (the service's flow control held them back). The
  // bytes are kept until the service acknowledges them.
  boost::asio::awaitable<StreamResult<void>> write(
      StreamId stream, std::string_view bytes,
      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

  // Queues `bytes` on the stream and returns at once: the transport sends
  // them as the service's flow control allows. Backlogged, with nothing
  // queued, when more than `max_waiting` bytes of the stream would then
  // wait for the transport to take them.
  StreamResult<void> queue(StreamId stream, std::string_view bytes, std::size_t max_waiting);

  // The next unidirectional stream the service opened, in the order of
  // their ids, which is the order the service opened them in: a stream
  // whose first packet is late is waited for, not overtaken (from a higher
  // id on it is known to be open). Streams that arrived before the
  // connection ended are still handed out; then the connection's end is
  // the error.
  boost::asio::awaitable<AppResult<StreamId>> accept_uni_stream();

  // Exactly `count` bytes of the stream, or why not: it ended, was reset,
  // the connection ended or `limit` passed first.
  boost::asio::awaitable<ReadResult> read_exactly(StreamId stream, std::size_t count,
                                                  ReadLimit limit = ReadLimit::none());

  // Lets the service send at least `total` bytes on the stream in all (at
  // most kMaxStreamData); a stream's window starts at kStreamWindow. A
  // stream that had filled its window was held back by the client, so its
  // quiet spell starts anew.
  void allow(StreamId stream, std::uint64_t total);

  // The bytes the stream has brought so far, taken or not.
  std::uint64_t received(StreamId stream) const;

  // Done with the stream: what it still holds is discarded, the service is
  // asked to stop sending on it, and it may open another stream.
  void drop_stream(StreamId stream);

  // Closes the connection with an application error code and reason: the
  // close is sent before the socket is closed. Nothing is sent when the
  // connection has already ended.
  void close(std::uint64_t application_code, std::string_view reason);

  ConnectionStats stats() const;

 private:
  explicit Connection(std::shared_ptr<connection_detail::State> state);
  std::shared_ptr<connection_detail::State> state_;
};

}  // namespace quorvane::quic
