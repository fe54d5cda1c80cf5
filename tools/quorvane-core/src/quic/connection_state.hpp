#pragma once
// What lies behind a Connection (connection.hpp), private to its two
// files: connection.cpp holds the waits and the protocol's steps,
// connection_pump.cpp the engine's set-up, the datagram pump, the ends and
// ngtcp2's callbacks. Everything here runs on the connection's executor.

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agents/common/src/async/pending_handler.hpp"
#include "tools/quorvane-core/src/quic/connection.hpp"

namespace quorvane::quic::connection_detail {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Clock = std::chrono::steady_clock;

// The first stream id of the service's unidirectional streams.
inline constexpr StreamId kFirstServiceUniStream = 3;
inline constexpr std::size_t kMaxDatagram = 65527;

inline ngtcp2_tstamp now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

inline bool is_uni(StreamId stream) { return (stream & 0x2) != 0; }

// Data the service sent on one stream, from the first byte not yet taken.
struct Incoming {
  Incoming(std::uint64_t window_, Clock::time_point now) : window(window_), quiet_since(now) {}

  std::string data;
  std::size_t taken = 0;
  bool fin = false;
  std::optional<std::uint64_t> reset_code;
  // All the bytes the stream brought, and what the service may send in all.
  std::uint64_t received = 0;
  std::uint64_t window;
  // The start of the stream's quiet spell (see ReadLimit), and what it had
  // brought by then.
  Clock::time_point quiet_since;
  std::uint64_t received_then = 0;

  std::size_t available() const { return data.size() - taken; }
  // The service could send more: a stream that stops sending here is
  // quiet.
  bool may_send() const { return !fin && !reset_code && received < window; }
  void steady(Clock::time_point now) {
    quiet_since = now;
    received_then = received;
  }
};

// The client's data on its stream, kept from the first byte not yet
// acknowledged.
struct Outgoing {
  // Each chunk with the stream offset of its first byte.
  std::deque<std::pair<std::uint64_t, std::string>> chunks;
  std::uint64_t acknowledged = 0;
  std::uint64_t written = 0;  // handed to ngtcp2
  std::uint64_t end = 0;      // queued
  bool stopped = false;       // the service asked the client to stop sending
};

using WaitHandler = async::PendingHandler<boost::system::error_code>;
// When a wait gives up: a time that may move on as the wait goes.
using Deadline = std::function<Clock::time_point()>;

// A fixed time; none for time_point::max().
inline Deadline until(Clock::time_point at) {
  if (at == Clock::time_point::max()) return {};
  return [at] { return at; };
}

enum class WaitEnd { Ready, TimedOut, Cancelled };

class State : public std::enable_shared_from_this<State> {
 public:
  State(const asio::any_io_executor& executor, const QuicEndpoint& endpoint)
      : socket_(executor), timer_(executor), deadline_timer_(executor), remote_(endpoint.addr) {}

  ~State() {
    if (conn_) ngtcp2_conn_del(conn_);
  }

  AppResult<void> start(const tls::GnutlsCredentials& credentials, const QuicEndpoint& endpoint,
                        const TransportTimes& times);

  asio::awaitable<AppResult<void>> handshake();
  asio::awaitable<StreamResult<StreamId>> open_bidi_stream(Clock::time_point deadline);
  asio::awaitable<StreamResult<void>> write(StreamId stream, std::string_view bytes, Clock::time_point deadline);
  StreamResult<void> queue(StreamId stream, std::string_view bytes, std::size_t max_waiting);
  asio::awaitable<AppResult<StreamId>> accept_uni_stream();
  asio::awaitable<ReadResult> read_exactly(StreamId stream, std::size_t count, ReadLimit limit);
  void allow(StreamId stream, std::uint64_t total);
  std::uint64_t received(StreamId stream) const;
  void drop_stream(StreamId stream);
  ConnectionStats stats() const { return stats_; }
  void close(std::uint64_t application_code, std::string_view reason);
  void release();

  // A cancelled wait (PendingHandler::cancel_through).
  void cancel(std::uint64_t id);

 private:
  friend struct Callbacks;

  // The one step of the protocol waiting for the connection.
  struct Waiter {
    std::uint64_t id;
    WaitHandler handler;
    std::function<bool()> ready;
    Deadline deadline;
  };

  // Waits until `ready()` holds (checked after every event) or the
  // connection has ended, or else until `deadline()` has passed.
  asio::awaitable<WaitEnd> wait_for(std::function<bool()> ready, Deadline deadline = {});
  void park(WaitHandler handler, std::function<bool()> ready, Deadline deadline);
  void wake();
  void arm_deadline();

  void receive();
  void on_datagrams(const boost::system::error_code& error, std::size_t size);
  bool read_datagram(std::size_t size);
  void flush();
  void flush_later();
  bool send_datagram(const std::uint8_t* data, std::size_t size);
  void arm_timer();
  void on_timer(std::uint64_t generation);

  // Ends the connection with `text` as its error; `close_error`, when
  // given, is sent to the service first.
  void end(std::string text, const ngtcp2_ccerr* close_error = nullptr);
  void end_with_library_error(int error);
  void send_close(const ngtcp2_ccerr& close_error);
  bool open() const { return !ended_; }

  Incoming& add_incoming(StreamId stream, std::uint64_t window);
  // Appends `bytes` to what the stream sends, unless that would leave more
  // than `max_waiting` bytes for the transport to take.
  StreamResult<Outgoing*> enqueue(StreamId stream, std::string_view bytes, std::size_t max_waiting);

  // Callbacks from ngtcp2.
  void on_stream_open(StreamId stream);
  void on_stream_data(StreamId stream, std::uint32_t flags, const std::uint8_t* data, std::size_t size);
  void on_stream_reset(StreamId stream, std::uint64_t code);
  void on_stream_close(StreamId stream);
  void on_stream_stop_sending(StreamId stream);
  void on_acked(StreamId stream, std::uint64_t offset, std::uint64_t size);
  void on_handshake_completed() { handshake_completed_ = true; }

  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) { return static_cast<State*>(ref->user_data)->conn_; }

  udp::socket socket_;
  asio::steady_timer timer_;
  asio::steady_timer deadline_timer_;
  udp::endpoint remote_;
  udp::endpoint local_;
  tls::GnutlsSession tls_;
  ngtcp2_crypto_conn_ref conn_ref_{};
  ngtcp2_conn* conn_ = nullptr;

  bool handshake_completed_ = false;
  bool ended_ = false;
  // Why the connection ended.
  std::string end_text_;

  std::unordered_map<StreamId, Incoming> incoming_;
  std::unordered_map<StreamId, Outgoing> outgoing_;
  // Streams the service opened that nobody took yet, lowest id first.
  std::set<StreamId> unaccepted_;
  // The id after the service's highest unidirectional stream so far: every
  // lower one is open (the service opens them in order), whether a packet
  // of it has come or not.
  StreamId next_service_uni_ = kFirstServiceUniStream;
  // Streams dropped before their first packet came, which then did: the
  // service is asked to stop sending on them once ngtcp2's callback is
  // over.
  std::vector<StreamId> dropped_early_;
  // Bytes of the service's streams delivered and not yet taken or dropped.
  std::uint64_t held_ = 0;
  ConnectionStats stats_;

  std::optional<Waiter> waiter_;
  std::uint64_t last_wait_id_ = 0;

  std::vector<std::uint8_t> receive_buffer_ = std::vector<std::uint8_t>(kMaxDatagram);
  std::vector<std::uint8_t> send_buffer_ = std::vector<std::uint8_t>(kMaxDatagram);
  // A datagram the socket could not take yet; nothing else is written
  // until it is out.
  std::vector<std::uint8_t> unsent_;
  bool flush_posted_ = false;

  ngtcp2_tstamp armed_expiry_ = std::numeric_limits<ngtcp2_tstamp>::max();
  Clock::time_point deadline_armed_ = Clock::time_point::max();
  std::uint64_t timer_generation_ = 0;
};

}  // namespace quorvane::quic::connection_detail
