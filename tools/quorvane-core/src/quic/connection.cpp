#include "tools/quorvane-core/src/quic/connection.hpp"

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "agents/common/src/async/pending_handler.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/quic/transport_error.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace connection_detail {

namespace {

using Clock = std::chrono::steady_clock;

// The first stream id of the service's unidirectional streams, and the
// step between two of them.
constexpr StreamId kFirstServiceUniStream = 3;
constexpr StreamId kStreamIdStep = 4;
// What one stream may hold of the client's own data not yet acknowledged:
// a service that never acknowledges cannot make it grow without end.
constexpr std::size_t kMaxUnacknowledged = 64 * 1024;
// Datagrams read in one go before the replies are written.
constexpr int kDatagramsPerBatch = 64;
constexpr std::size_t kMaxDatagram = 65527;
constexpr std::size_t kClientDcidLength = 18;
constexpr std::size_t kClientScidLength = 17;

ngtcp2_tstamp now() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

ngtcp2_duration to_duration(std::chrono::nanoseconds time) { return static_cast<ngtcp2_duration>(time.count()); }

bool random_bytes(std::uint8_t* data, std::size_t size) { return gnutls_rnd(GNUTLS_RND_RANDOM, data, size) == 0; }

bool is_uni(StreamId stream) { return (stream & 0x2) != 0; }

}  // namespace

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

namespace {

// A fixed time; none for time_point::max().
Deadline until(Clock::time_point at) {
  if (at == Clock::time_point::max()) return {};
  return [at] { return at; };
}

}  // namespace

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

// ngtcp2's callback table: each forwards into the State.
struct Callbacks {
  static State& of(void* user_data) { return *static_cast<State*>(user_data); }

  static int handshake_completed(ngtcp2_conn*, void* user_data) {
    of(user_data).on_handshake_completed();
    return 0;
  }
  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                              const std::uint8_t* data, std::size_t size, void* user_data, void*) {
    of(user_data).on_stream_data(stream_id, flags, data, size);
    return 0;
  }
  static int acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset, std::uint64_t size,
                                      void* user_data, void*) {
    of(user_data).on_acked(stream_id, offset, size);
    return 0;
  }
  static int stream_open(ngtcp2_conn*, std::int64_t stream_id, void* user_data) {
    of(user_data).on_stream_open(stream_id);
    return 0;
  }
  static int stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    of(user_data).on_stream_close(stream_id);
    return 0;
  }
  static int stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, std::uint64_t code, void* user_data,
                          void*) {
    of(user_data).on_stream_reset(stream_id, code);
    return 0;
  }
  static int stream_stop_sending(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    of(user_data).on_stream_stop_sending(stream_id);
    return 0;
  }
  static void rand(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) { (void)random_bytes(dest, size); }
  static int get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void*) {
    if (!random_bytes(cid->data, size) || !random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN))
      return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = size;
    return 0;
  }

  static ngtcp2_callbacks table() {
    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.handshake_completed = handshake_completed;
    callbacks.recv_stream_data = recv_stream_data;
    callbacks.acked_stream_data_offset = acked_stream_data_offset;
    callbacks.stream_open = stream_open;
    callbacks.stream_close = stream_close;
    callbacks.stream_reset = stream_reset;
    callbacks.stream_stop_sending = stream_stop_sending;
    callbacks.rand = rand;
    callbacks.get_new_connection_id = get_new_connection_id;
    return callbacks;
  }
};

AppResult<void> State::start(const tls::GnutlsCredentials& credentials, const QuicEndpoint& endpoint,
                             const TransportTimes& times) {
  boost::system::error_code error;
  // In the family of the service's address, so an IPv6 service can be
  // reached; connected, so the kernel reports an unreachable port.
  socket_.open(remote_.protocol(), error);
  if (!error) socket_.bind(udp::endpoint(remote_.protocol(), 0), error);
  if (!error) socket_.connect(remote_, error);
  if (!error) socket_.non_blocking(true, error);
  if (!error) local_ = socket_.local_endpoint(error);
  if (error) return app_error(fmt::format("Failed to set up the QUIC endpoint: {}", error.message()));

  tls::GnutlsClientSettings settings;
  settings.server_name = endpoint.server_name;
  boost::system::error_code not_address;
  (void)asio::ip::make_address(endpoint.server_name, not_address);
  settings.server_name_is_address = !not_address;
  settings.alpn = kAlpn;
  settings.init_flags = GNUTLS_NO_END_OF_EARLY_DATA;
  AppResult<tls::GnutlsSession> session = tls::make_gnutls_client_session(credentials, settings);
  if (!session) return fail(std::move(session).error());
  tls_ = std::move(session).value();
  if (ngtcp2_crypto_gnutls_configure_client_session(tls_.get()) != 0) return app_error("Failed to set up TLS for QUIC");
  conn_ref_.get_conn = &State::get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(tls_.get(), &conn_ref_);

  ngtcp2_cid dcid{};
  ngtcp2_cid scid{};
  dcid.datalen = kClientDcidLength;
  scid.datalen = kClientScidLength;
  if (!random_bytes(dcid.data, dcid.datalen) || !random_bytes(scid.data, scid.datalen))
    return app_error("Failed to make a QUIC connection id");

  ngtcp2_settings transport;
  ngtcp2_settings_default(&transport);
  transport.initial_ts = now();
  transport.handshake_timeout = to_duration(times.handshake_timeout);

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  // ngtcp2's own defaults are zero for every window and stream limit: the
  // service could not open a single stream.
  params.initial_max_streams_uni = kMaxStreamsUni;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_data = kMaxHeldBytes;
  params.initial_max_stream_data_bidi_local = kControlStreamWindow;
  params.max_idle_timeout = to_duration(times.idle_timeout);

  const ngtcp2_path path{{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(local_.data())),
                          static_cast<ngtcp2_socklen>(local_.size())},
                         {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote_.data())),
                          static_cast<ngtcp2_socklen>(remote_.size())},
                         nullptr};
  const ngtcp2_callbacks callbacks = Callbacks::table();
  if (const int status = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks,
                                                &transport, &params, nullptr, this);
      status != 0) {
    conn_ = nullptr;
    return app_error(library_error_text(status));
  }
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.get());
  ngtcp2_conn_set_keep_alive_timeout(conn_, to_duration(times.keep_alive));

  receive();
  flush();
  if (ended_) return app_error(end_text_);
  return {};
}

// ---- waiting -------------------------------------------------------------

asio::awaitable<WaitEnd> State::wait_for(std::function<bool()> ready, Deadline deadline) {
  if (!open() || ready()) co_return WaitEnd::Ready;
  // A cancellation that came while the caller was between two waits (the
  // last one's completion already queued) reached no wait; the coroutine's
  // cancellation state keeps it, so the next wait ends at once instead of
  // outliving the shutdown.
  const bool cancelled = co_await async::cancellation_requested();
  if (cancelled) co_return WaitEnd::Cancelled;
  if (deadline && Clock::now() >= deadline()) co_return WaitEnd::TimedOut;
  // The initiation captures plain pointers (g++ 12 mishandles non-trivial
  // initiation copies); the caller's frame keeps them alive.
  State* self = this;
  std::function<bool()>* condition = &ready;
  Deadline* until = &deadline;
  auto token = asio::as_tuple(asio::use_awaitable);
  auto [error] = co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(
      [self, condition, until](auto handler) {
        self->park(WaitHandler(std::move(handler)), std::move(*condition), std::move(*until));
      },
      token);
  if (error == asio::error::timed_out) co_return WaitEnd::TimedOut;
  if (error) co_return WaitEnd::Cancelled;
  co_return WaitEnd::Ready;
}

void State::park(WaitHandler handler, std::function<bool()> ready, Deadline deadline) {
  const std::uint64_t id = ++last_wait_id_;
  handler.cancel_through(weak_from_this(), id);
  waiter_.emplace(Waiter{id, std::move(handler), std::move(ready), std::move(deadline)});
  arm_deadline();
}

void State::wake() {
  if (!waiter_) return;
  boost::system::error_code outcome;
  if (open() && !waiter_->ready()) {
    if (!waiter_->deadline || Clock::now() < waiter_->deadline()) return;
    outcome = asio::error::timed_out;
  }
  WaitHandler handler = std::move(waiter_->handler);
  waiter_.reset();
  handler.complete(outcome);
}

// Deadlines only move later (a quiet spell starts again when data comes,
// and the next wait's runs from later still): a timer armed for no later
// than needed stays, fires, finds little or nothing due and is armed for
// whatever wait is then parked. Re-arming at every wait would cost more
// than the wait.
void State::arm_deadline() {
  if (!waiter_ || !waiter_->deadline || !open()) return;
  const Clock::time_point at = waiter_->deadline();
  if (at == Clock::time_point::max() || deadline_armed_ <= at) return;
  deadline_armed_ = at;
  deadline_timer_.expires_at(at);
  deadline_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    if (error) return;
    self->deadline_armed_ = Clock::time_point::max();
    self->wake();
    self->arm_deadline();
  });
}

void State::cancel(std::uint64_t id) {
  if (!waiter_ || waiter_->id != id) return;
  WaitHandler handler = std::move(waiter_->handler);
  waiter_.reset();
  handler.complete(asio::error::operation_aborted);
}

// ---- the protocol's steps ---------------------------------------------------

asio::awaitable<AppResult<void>> State::handshake() {
  const WaitEnd waited = co_await wait_for([this] { return handshake_completed_; });
  if (waited != WaitEnd::Ready) co_return app_error("QUIC handshake cancelled");
  if (!open()) co_return app_error(end_text_);
  // Required already when offered; a library that lets a silent server
  // through is caught here.
  if (tls::negotiated_alpn(tls_.get()) != kAlpn) {
    ngtcp2_ccerr close_error;
    ngtcp2_ccerr_default(&close_error);
    ngtcp2_ccerr_set_tls_alert(&close_error, kTlsAlertNoApplicationProtocol, nullptr, 0);
    end(tls_alert_text(kTlsAlertNoApplicationProtocol), &close_error);
    co_return app_error(end_text_);
  }
  co_return AppResult<void>{};
}

asio::awaitable<StreamResult<StreamId>> State::open_bidi_stream(Clock::time_point deadline) {
  const WaitEnd waited =
      co_await wait_for([this] { return ngtcp2_conn_get_streams_bidi_left(conn_) > 0; }, until(deadline));
  if (waited == WaitEnd::Cancelled)
    co_return fail(StreamError{StreamFailure::Cancelled, "QUIC stream opening cancelled"});
  if (!open()) co_return fail(StreamError{StreamFailure::Closed, end_text_});
  if (waited == WaitEnd::TimedOut)
    co_return fail(StreamError{StreamFailure::TimedOut, "the service allowed no stream in time"});
  StreamId stream = -1;
  if (const int status = ngtcp2_conn_open_bidi_stream(conn_, &stream, nullptr); status != 0)
    co_return fail(
        StreamError{StreamFailure::Refused, fmt::format("Failed to open a QUIC stream: {}", ngtcp2_strerror(status))});
  add_incoming(stream, kControlStreamWindow);
  outgoing_.try_emplace(stream);
  co_return stream;
}

asio::awaitable<StreamResult<void>> State::write(StreamId stream, std::string_view bytes, Clock::time_point deadline) {
  if (!open()) co_return fail(StreamError{StreamFailure::Closed, end_text_});
  const auto found = outgoing_.find(stream);
  if (found == outgoing_.end()) co_return fail(StreamError{StreamFailure::Refused, "Failed to write: no such stream"});
  Outgoing& out = found->second;
  if (out.stopped)
    co_return fail(StreamError{StreamFailure::Refused, "Failed to write: the service stopped the stream"});
  if (out.end - out.acknowledged + bytes.size() > kMaxUnacknowledged)
    co_return fail(StreamError{StreamFailure::Refused, "Failed to write: the service acknowledges nothing"});
  out.chunks.emplace_back(out.end, std::string(bytes));
  out.end += bytes.size();
  const std::uint64_t target = out.end;
  flush();
  const WaitEnd waited =
      co_await wait_for([&out, target] { return out.written >= target || out.stopped; }, until(deadline));
  if (waited == WaitEnd::Cancelled) co_return fail(StreamError{StreamFailure::Cancelled, "Failed to write: cancelled"});
  if (out.written >= target) co_return StreamResult<void>{};
  if (!open()) co_return fail(StreamError{StreamFailure::Closed, end_text_});
  if (waited == WaitEnd::TimedOut)
    co_return fail(StreamError{StreamFailure::TimedOut, "Failed to write: the service's flow control held it back"});
  co_return fail(StreamError{StreamFailure::Refused, "Failed to write: the service stopped the stream"});
}

asio::awaitable<AppResult<StreamId>> State::accept_uni_stream() {
  const WaitEnd waited = co_await wait_for([this] { return !unaccepted_.empty(); });
  if (waited != WaitEnd::Ready) co_return app_error("QUIC stream accept cancelled");
  if (unaccepted_.empty()) co_return app_error(end_text_);
  const StreamId stream = *unaccepted_.begin();
  unaccepted_.erase(unaccepted_.begin());
  co_return stream;
}

asio::awaitable<ReadResult> State::read_exactly(StreamId stream, std::size_t count, ReadLimit limit) {
  const auto found = incoming_.find(stream);
  if (found == incoming_.end()) co_return fail(StreamError{StreamFailure::Ended, "no such stream"});
  Incoming& in = found->second;
  Deadline deadline;
  if (limit.deadline) {
    deadline = until(*limit.deadline);
  } else if (limit.quiet) {
    deadline = [&in, quiet = *limit.quiet] {
      return in.may_send() ? in.quiet_since + quiet : Clock::time_point::max();
    };
  }
  const WaitEnd waited = co_await wait_for(
      [&in, count] { return in.available() >= count || in.fin || in.reset_code.has_value(); }, std::move(deadline));
  if (waited == WaitEnd::Cancelled) co_return fail(StreamError{StreamFailure::Cancelled, "read cancelled"});
  if (in.available() < count) {
    if (in.reset_code)
      co_return fail(StreamError{StreamFailure::Reset,
                                 fmt::format("stream reset by the service (error code {})", *in.reset_code)});
    if (in.fin) co_return fail(StreamError{StreamFailure::Ended, "stream ended"});
    if (!open()) co_return fail(StreamError{StreamFailure::Closed, end_text_});
    co_return fail(StreamError{StreamFailure::TimedOut, "no data in time"});
  }
  std::string bytes = in.data.substr(in.taken, count);
  in.taken += count;
  if (in.taken == in.data.size()) {
    in.data.clear();
    in.taken = 0;
  }
  held_ -= count;
  if (open()) {
    // Taken, so no longer held against the connection's window. The
    // stream's own window only grows when the reader allows it.
    ngtcp2_conn_extend_max_offset(conn_, count);
    flush_later();
  }
  co_return bytes;
}

void State::allow(StreamId stream, std::uint64_t total) {
  const auto found = incoming_.find(stream);
  if (found == incoming_.end()) return;
  Incoming& in = found->second;
  total = std::min(total, kMaxStreamData);
  if (total <= in.window) return;
  // The stream has brought data, so ngtcp2 knows it (or has released it
  // already, complete, and needs no more window).
  if (open()) {
    (void)ngtcp2_conn_extend_max_stream_offset(conn_, stream, total - in.window);
    flush_later();
  }
  in.window = total;
  // Held back by the client until now: its quiet spell starts here.
  in.steady(Clock::now());
}

std::uint64_t State::received(StreamId stream) const {
  const auto found = incoming_.find(stream);
  return found == incoming_.end() ? 0 : found->second.received;
}

void State::drop_stream(StreamId stream) {
  const auto found = incoming_.find(stream);
  if (found == incoming_.end()) return;
  const std::size_t unread = found->second.available();
  incoming_.erase(found);
  outgoing_.erase(stream);
  unaccepted_.erase(stream);
  held_ -= unread;
  if (!open()) return;
  // What the client took from ngtcp2 but never read still counts against
  // the connection's window; ngtcp2 gives back the rest itself.
  if (unread > 0) ngtcp2_conn_extend_max_offset(conn_, unread);
  // Asks the service to stop sending, unless ngtcp2 has released the
  // stream already (it does once the stream has ended and all of it was
  // handed over) or has not heard of it yet (see on_stream_open).
  (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  // ngtcp2 never returns stream credit by itself: one stream back for each
  // the service opened, once the client is done with it, whether ngtcp2
  // has released it or not.
  if (ngtcp2_conn_is_local_stream(conn_, stream) == 0 && is_uni(stream)) ngtcp2_conn_extend_max_streams_uni(conn_, 1);
  flush_later();
}

void State::close(std::uint64_t application_code, std::string_view reason) {
  if (!open()) return;
  ngtcp2_ccerr close_error;
  ngtcp2_ccerr_default(&close_error);
  ngtcp2_ccerr_set_application_error(&close_error, application_code,
                                     reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
  end("QUIC connection closed", &close_error);
}

void State::release() {
  if (open()) close(0, {});
  ended_ = true;
  boost::system::error_code ignored;
  timer_.cancel();
  deadline_timer_.cancel();
  socket_.close(ignored);
  if (waiter_) waiter_->handler.complete(asio::error::operation_aborted), waiter_.reset();
}

// ---- the pump ---------------------------------------------------------------

void State::receive() {
  socket_.async_receive(asio::buffer(receive_buffer_),
                        [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                          self->on_datagrams(error, size);
                        });
}

void State::on_datagrams(const boost::system::error_code& error, std::size_t size) {
  if (!open() || error == asio::error::operation_aborted) return;
  if (error) return end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), error.message()));
  if (!read_datagram(size)) return;
  // What else has arrived is read before the answers go out: one
  // acknowledgement for a burst.
  for (int i = 1; i < kDatagramsPerBatch; ++i) {
    boost::system::error_code more_error;
    const std::size_t more = socket_.receive(asio::buffer(receive_buffer_), 0, more_error);
    if (more_error == asio::error::would_block || more_error == asio::error::try_again) break;
    if (more_error)
      return end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), more_error.message()));
    if (!read_datagram(more)) return;
  }
  flush();
  wake();
  if (open()) receive();
}

bool State::read_datagram(std::size_t size) {
  const ngtcp2_path* path = ngtcp2_conn_get_path(conn_);
  ngtcp2_pkt_info info{};
  const int status = ngtcp2_conn_read_pkt(conn_, path, &info, receive_buffer_.data(), size, now());
  if (status == 0) return true;
  end_with_library_error(status);
  return false;
}

void State::flush_later() {
  if (flush_posted_ || !open()) return;
  flush_posted_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
    self->wake();
  });
}

void State::flush() {
  if (!open()) return;
  for (const StreamId stream : dropped_early_) (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  dropped_early_.clear();
  if (!unsent_.empty()) return;
  // Streams the transport would not take more of in this round.
  std::set<StreamId> blocked;
  for (;;) {
    StreamId stream = -1;
    ngtcp2_vec data{};
    std::size_t data_count = 0;
    Outgoing* out = nullptr;
    for (auto& [id, candidate] : outgoing_) {
      if (candidate.written >= candidate.end || candidate.stopped || blocked.count(id)) continue;
      for (auto& [offset, chunk] : candidate.chunks) {
        if (offset + chunk.size() <= candidate.written) continue;
        const std::size_t skip = static_cast<std::size_t>(candidate.written - offset);
        data.base = reinterpret_cast<std::uint8_t*>(chunk.data()) + skip;
        data.len = chunk.size() - skip;
        break;
      }
      stream = id;
      data_count = 1;
      out = &candidate;
      break;
    }

    ngtcp2_ssize accepted = -1;
    ngtcp2_pkt_info info{};
    const std::size_t room = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
    const ngtcp2_ssize written = ngtcp2_conn_writev_stream(conn_, nullptr, &info, send_buffer_.data(), room, &accepted,
                                                           NGTCP2_WRITE_STREAM_FLAG_MORE, stream,
                                                           data_count ? &data : nullptr, data_count, now());
    if (out && accepted > 0) out->written += static_cast<std::uint64_t>(accepted);
    if (written < 0) {
      switch (written) {
        case NGTCP2_ERR_WRITE_MORE: continue;
        case NGTCP2_ERR_STREAM_DATA_BLOCKED: blocked.insert(stream); continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND:
          if (out) out->stopped = true;
          continue;
        default: end_with_library_error(static_cast<int>(written)); return;
      }
    }
    if (written == 0) break;
    if (!send_datagram(send_buffer_.data(), static_cast<std::size_t>(written))) return;
  }
  arm_timer();
}

bool State::send_datagram(const std::uint8_t* data, std::size_t size) {
  boost::system::error_code error;
  socket_.send(asio::buffer(data, size), 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    // Kept until the socket has room; the writing goes on from there.
    unsent_.assign(data, data + size);
    socket_.async_wait(udp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& wait) {
      if (wait || !self->open()) return;
      std::vector<std::uint8_t> datagram = std::move(self->unsent_);
      self->unsent_.clear();
      if (!self->send_datagram(datagram.data(), datagram.size())) return;
      self->flush();
      self->wake();
    });
    return false;
  }
  if (error) {
    end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), error.message()));
    return false;
  }
  return true;
}

void State::arm_timer() {
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // A timer armed for no later than needed stays: it fires, finds little
  // or nothing due and is armed again (the expiry moves with nearly every
  // packet, and re-arming each time costs more than an early wake-up).
  if (armed_expiry_ <= expiry) return;
  armed_expiry_ = expiry;
  const std::uint64_t generation = ++timer_generation_;
  timer_.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(expiry)));
  timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code& error) {
    if (!error && self->timer_generation_ == generation) self->on_timer(generation);
  });
}

void State::on_timer(std::uint64_t) {
  if (!open()) return;
  armed_expiry_ = std::numeric_limits<ngtcp2_tstamp>::max();
  if (const int status = ngtcp2_conn_handle_expiry(conn_, now()); status != 0) {
    end_with_library_error(status);
  } else {
    flush();
  }
  wake();
}

// ---- ends ---------------------------------------------------------------------

void State::end(std::string text, const ngtcp2_ccerr* close_error) {
  if (!open()) return;
  if (close_error) send_close(*close_error);
  ended_ = true;
  end_text_ = std::move(text);
  timer_.cancel();
  deadline_timer_.cancel();
  boost::system::error_code ignored;
  socket_.close(ignored);
  wake();
}

void State::send_close(const ngtcp2_ccerr& close_error) {
  // Nothing was ever sent when the set-up failed before the connection.
  if (conn_ == nullptr) return;
  if (ngtcp2_conn_in_closing_period(conn_) || ngtcp2_conn_in_draining_period(conn_)) return;
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize written = ngtcp2_conn_write_connection_close(conn_, nullptr, &info, send_buffer_.data(),
                                                                  send_buffer_.size(), &close_error, now());
  if (written <= 0) return;
  boost::system::error_code error;
  socket_.send(asio::buffer(send_buffer_.data(), static_cast<std::size_t>(written)), 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    // A full send buffer drains in moments; the close is worth a short wait.
    pollfd writable{socket_.native_handle(), POLLOUT, 0};
    if (::poll(&writable, 1, 50) == 1)
      socket_.send(asio::buffer(send_buffer_.data(), static_cast<std::size_t>(written)), 0, error);
  }
}

void State::end_with_library_error(int error) {
  ngtcp2_ccerr close_error;
  ngtcp2_ccerr_default(&close_error);
  switch (error) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
      // The service closed the connection: nothing more is sent.
      return end(peer_close_text(*ngtcp2_conn_get_ccerr(conn_)));
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return end("QUIC handshake timed out: no answer from the service");
    case NGTCP2_ERR_IDLE_CLOSE: return end("QUIC connection timed out: nothing received from the service");
    case NGTCP2_ERR_DROP_CONN: return end(library_error_text(error));
    case NGTCP2_ERR_CRYPTO: {
      const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
      ngtcp2_ccerr_set_tls_alert(&close_error, alert, nullptr, 0);
      const std::string refusal = tls::certificate_refusal(tls_.get());
      if (!refusal.empty()) return end("TLS handshake failed: certificate verify failed: " + refusal, &close_error);
      return end(tls_alert_text(alert), &close_error);
    }
    default:
      ngtcp2_ccerr_set_liberr(&close_error, error, nullptr, 0);
      return end(library_error_text(error), &close_error);
  }
}

// ---- callbacks ------------------------------------------------------------------

Incoming& State::add_incoming(StreamId stream, std::uint64_t window) {
  return incoming_.try_emplace(stream, window, Clock::now()).first->second;
}

void State::on_stream_open(StreamId stream) {
  if (!is_uni(stream)) {
    add_incoming(stream, kControlStreamWindow);
    return;
  }
  if (stream < next_service_uni_) {
    // Known already: open without a packet, then dropped.
    if (incoming_.count(stream) == 0) dropped_early_.push_back(stream);
    return;
  }
  // The ones below it are open too, and come first.
  for (; next_service_uni_ <= stream; next_service_uni_ += kStreamIdStep) {
    add_incoming(next_service_uni_, kStreamWindow);
    unaccepted_.insert(next_service_uni_);
  }
}

void State::on_stream_data(StreamId stream, std::uint32_t flags, const std::uint8_t* data, std::size_t size) {
  const auto found = incoming_.find(stream);
  if (found == incoming_.end()) {
    // A stream the client no longer holds: the data counts as read.
    ngtcp2_conn_extend_max_offset(conn_, size);
    return;
  }
  Incoming& in = found->second;
  in.data.append(reinterpret_cast<const char*>(data), size);
  in.received += size;
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) in.fin = true;
  if (in.received - in.received_then >= kSteadyProgress) in.steady(Clock::now());
  held_ += size;
  stats_.peak_held_bytes = std::max(stats_.peak_held_bytes, held_);
}

void State::on_stream_reset(StreamId stream, std::uint64_t code) {
  if (const auto found = incoming_.find(stream); found != incoming_.end()) found->second.reset_code = code;
}

void State::on_stream_close(StreamId stream) {
  if (ngtcp2_conn_is_local_stream(conn_, stream) == 0 && is_uni(stream)) ++stats_.uni_streams_closed;
}

void State::on_stream_stop_sending(StreamId stream) {
  if (const auto found = outgoing_.find(stream); found != outgoing_.end()) found->second.stopped = true;
}

void State::on_acked(StreamId stream, std::uint64_t offset, std::uint64_t size) {
  const auto found = outgoing_.find(stream);
  if (found == outgoing_.end()) return;
  Outgoing& out = found->second;
  out.acknowledged = std::max(out.acknowledged, offset + size);
  while (!out.chunks.empty() && out.chunks.front().first + out.chunks.front().second.size() <= out.acknowledged)
    out.chunks.pop_front();
}

}  // namespace connection_detail

// ---- the public face ------------------------------------------------------------

AppResult<Connection> Connection::open(const asio::any_io_executor& executor, const QuicEndpoint& endpoint,
                                       const tls::GnutlsCredentials& credentials, const TransportTimes& times) {
  auto state = std::make_shared<connection_detail::State>(executor, endpoint);
  AppResult<void> started = state->start(credentials, endpoint, times);
  if (!started) {
    state->release();
    return fail(std::move(started).error());
  }
  return Connection(std::move(state));
}

Connection::Connection(std::shared_ptr<connection_detail::State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (state_) state_->release();
    state_ = std::move(other.state_);
  }
  return *this;
}
Connection::~Connection() {
  if (state_) state_->release();
}

asio::awaitable<AppResult<void>> Connection::handshake() { return state_->handshake(); }
asio::awaitable<StreamResult<StreamId>> Connection::open_bidi_stream(std::chrono::steady_clock::time_point deadline) {
  return state_->open_bidi_stream(deadline);
}
asio::awaitable<StreamResult<void>> Connection::write(StreamId stream, std::string_view bytes,
                                                      std::chrono::steady_clock::time_point deadline) {
  return state_->write(stream, bytes, deadline);
}
asio::awaitable<AppResult<StreamId>> Connection::accept_uni_stream() { return state_->accept_uni_stream(); }
asio::awaitable<ReadResult> Connection::read_exactly(StreamId stream, std::size_t count, ReadLimit limit) {
  return state_->read_exactly(stream, count, limit);
}
void Connection::allow(StreamId stream, std::uint64_t total) { state_->allow(stream, total); }
std::uint64_t Connection::received(StreamId stream) const { return state_->received(stream); }
void Connection::drop_stream(StreamId stream) { state_->drop_stream(stream); }
ConnectionStats Connection::stats() const { return state_->stats(); }
void Connection::close(std::uint64_t application_code, std::string_view reason) {
  state_->close(application_code, reason);
}

}  // namespace quorvane::quic
