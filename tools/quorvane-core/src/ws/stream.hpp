#pragma once
// The pieces of a WebSocket connection that do not care whether it runs
// over plain TCP or over TLS: the stream types, the TCP settings and the
// close frame sent at shutdown.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "tools/quorvane-core/src/ws/control_frame.hpp"
#include "tools/quorvane-core/src/ws/read_ahead_stream.hpp"

namespace quorvane::ws {

// Every I/O object of a connection completes with as_tuple(use_awaitable)
// unless told otherwise: errors are results to look at, not exceptions.
using Completion = boost::asio::as_tuple_t<boost::asio::use_awaitable_t<>>;

// The consumer task's strand, held by its own type. Every Beast operation
// copies its stream's executor for a work guard (four times per message
// received); a strand inside an any_io_executor does not fit its
// small-object buffer, so each copy would be an allocation.
using ConnectionStrand = boost::asio::strand<boost::asio::any_io_executor>;
using ConnectionExecutor = Completion::executor_with_default<ConnectionStrand>;

// The strand `executor` is when it is one (spawn() runs tasks on strands),
// else a new strand of it.
ConnectionExecutor connection_executor(const boost::asio::any_io_executor& executor);

using ConnectionTcp = boost::beast::basic_stream<boost::asio::ip::tcp, ConnectionExecutor>;
using ConnectionTls = boost::beast::ssl_stream<ConnectionTcp>;

// Both read ahead under the WebSocket layer (read_ahead_stream.hpp); the
// TLS one decrypts below that, so a read ahead takes whole records.
using PlainStream = boost::beast::websocket::stream<ReadAheadStream<ConnectionTcp>>;
using TlsStream = boost::beast::websocket::stream<ReadAheadStream<ConnectionTls>>;

// The TLS layer of a TlsStream.
inline ConnectionTls& tls_layer(TlsStream& ws) { return ws.next_layer().next_layer(); }

// The probes of an idle connection: the first after 30 s of silence, then
// one every 10 s; their number stays the system's.
inline constexpr std::chrono::seconds kKeepaliveIdle{30};
inline constexpr std::chrono::seconds kKeepaliveInterval{10};

// No-delay on (a failure is ignored), then keep-alive with the times above.
// True when keep-alive is on; never fails.
bool set_tcp_keepalive(boost::asio::ip::tcp::socket& socket);
bool set_tcp_keepalive(ConnectionTcp::socket_type& socket);

// The same for the socket under a connected stream, plain or TLS.
template <class Stream>
bool set_tcp_keepalive(Stream& stream) {
  return set_tcp_keepalive(boost::beast::get_lowest_layer(stream).socket());
}

// The close line's text for a close frame the server sent: "None" without
// a payload, else its status code and reason.
std::string close_frame_text(const boost::beast::websocket::close_reason& reason);

// How long the close frame may take to go out: the server's answer is
// never waited for.
inline constexpr std::chrono::seconds kCloseWriteLimit{1};

// Writes a close frame without payload straight to the layer under the read-ahead
// (which refuses writes once the signal is set), bounded by
// kCloseWriteLimit; a failure is ignored. Beast cannot send it
// here: the read that the shutdown cancelled completed with an error of the
// layer below, and after its first error a Beast stream counts as failed,
// so its async_close would end at once with operation_aborted and write
// nothing; stream_base::timeout, whose handshake limit also bounds Beast's
// closing handshake, does not lift that state. (On a stream still open,
// Beast's close would then read on until the server's answering close,
// which a shutdown does not want to wait for.)
template <class Stream>
boost::asio::awaitable<void> send_close_frame(Stream& ws) {
  const ControlFrame frame = empty_control_frame(ControlOpcode::Close);
  boost::beast::get_lowest_layer(ws).expires_after(kCloseWriteLimit);
  (void)co_await boost::asio::async_write(ws.next_layer().next_layer(), boost::asio::buffer(frame));
}

}  // namespace quorvane::ws
