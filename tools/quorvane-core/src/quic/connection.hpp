#pragma once
// One QUIC client connection: ngtcp2's protocol engine with a GnuTLS
// session, driven by an Asio UDP socket and one timer, with awaitable
// steps so that the alert protocol above it reads top to bottom.
//
// Why an adapter of our own: ngtcp2 does no I/O and no waiting; it hands
// out packets to send and a time to be woken at. This class owns the
// socket, the timer, the TLS session and the ngtcp2 connection (a static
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
// the reader (one more each time the reader drops one), buffer at most
// 8 MiB across them (more as the reader takes data) and 1 MiB + 64 KiB in
// one stream. A service that stops answering ends the connection after the
// idle time; a handshake without answer ends after the handshake time.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"
#include "tools/quorvane-core/src/tls/gnutls_client.hpp"

namespace quorvane::quic {

using StreamId = std::int64_t;

// The transport's times. The defaults are the program's; tests shorten
// them.
struct TransportTimes {
  // Until the handshake must be complete.
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
  // Silence from the service after which the connection is dead.
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(30);
  // Silence after which the client sends a ping, so a quiet but live feed
  // is not taken for dead.
  std::chrono::nanoseconds keep_alive = std::chrono::seconds(15);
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

  // A new bidirectional stream, once the service allows one.
  boost::asio::awaitable<AppResult<StreamId>> open_bidi_stream();

  // Queues `bytes` on the stream and waits until the transport has taken
  // all of them (not until they are acknowledged). The bytes are kept until
  // the service acknowledges them.
  boost::asio::awaitable<AppResult<void>> write(StreamId stream, std::string_view bytes);

  // The next unidirectional stream the service opened, lowest stream id
  // first. Streams that arrived before the connection ended are still
  // handed out; then the connection's end is the error.
  boost::asio::awaitable<AppResult<StreamId>> accept_uni_stream();

  // Exactly `count` bytes of the stream, or an error when it ends, is reset
  // or the connection ends first.
  boost::asio::awaitable<AppResult<std::string>> read_exactly(StreamId stream, std::size_t count);

  // Done with the stream: what it still holds is discarded, the service is
  // asked to stop sending on it, and it may open another stream.
  void drop_stream(StreamId stream);

  // Closes the connection with an application error code and reason: the
  // close is sent before the socket is closed. Nothing is sent when the
  // connection has already ended.
  void close(std::uint64_t application_code, std::string_view reason);

 private:
  explicit Connection(std::shared_ptr<connection_detail::State> state);
  std::shared_ptr<connection_detail::State> state_;
};

}  // namespace quorvane::quic
