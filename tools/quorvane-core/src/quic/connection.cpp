#include "tools/quorvane-core/src/quic/connection.hpp"

#include <fmt/format.h>
#include <ngtcp2/ngtcp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/quic/connection_state.hpp"
#include "tools/quorvane-core/src/quic/transport_error.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;

namespace connection_detail {

namespace {

// What one stream may hold of the client's own data not yet acknowledged:
// a service that never acknowledges cannot make it grow without end.
constexpr std::size_t kMaxUnacknowledged = 64 * 1024;
// The smallest raise of a stream's window that ngtcp2 sends at once (see
// allow()).
constexpr std::uint64_t kLeastAnnouncedRaise = kStreamWindow / 4 + 1;

}  // namespace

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

StreamResult<Outgoing*> State::enqueue(StreamId stream, std::string_view bytes, std::size_t max_waiting) {
  if (!open()) return fail(StreamError{StreamFailure::Closed, end_text_});
  const auto found = outgoing_.find(stream);
  if (found == outgoing_.end()) return fail(StreamError{StreamFailure::Refused, "Failed to write: no such stream"});
  Outgoing& out = found->second;
  if (out.stopped) return fail(StreamError{StreamFailure::Refused, "Failed to write: the service stopped the stream"});
  if (out.end - out.acknowledged + bytes.size() > kMaxUnacknowledged)
    return fail(StreamError{StreamFailure::Refused, "Failed to write: the service acknowledges nothing"});
  if (out.end - out.written + bytes.size() > max_waiting)
    return fail(
        StreamError{StreamFailure::Backlogged, "Failed to write: the service's flow control holds back the rest"});
  out.chunks.emplace_back(out.end, std::string(bytes));
  out.end += bytes.size();
  stats_.peak_waiting_bytes = std::max(stats_.peak_waiting_bytes, out.end - out.written);
  return &out;
}

StreamResult<void> State::queue(StreamId stream, std::string_view bytes, std::size_t max_waiting) {
  const StreamResult<Outgoing*> queued = enqueue(stream, bytes, max_waiting);
  if (!queued) return fail(queued.error());
  flush_later();
  return {};
}

asio::awaitable<StreamResult<void>> State::write(StreamId stream, std::string_view bytes, Clock::time_point deadline) {
  const StreamResult<Outgoing*> queued = enqueue(stream, bytes, std::numeric_limits<std::size_t>::max());
  if (!queued) co_return fail(queued.error());
  Outgoing& out = **queued;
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
  // ngtcp2 tells the service of a raise only once it is more than a
  // quarter of the stream's first window; a smaller one would never go
  // out, as nothing raises the stream again. The bytes past the message
  // that this lets the service send are never read.
  const std::uint64_t window = std::min(std::max(total, in.window + kLeastAnnouncedRaise), kMaxStreamData);
  // The stream has brought data, so ngtcp2 knows it (or has released it
  // already, complete, and needs no more window).
  if (open()) {
    (void)ngtcp2_conn_extend_max_stream_offset(conn_, stream, window - in.window);
    flush_later();
  }
  // A stream that had filled its window was held back by the client until
  // now: its quiet spell starts here. One that stopped short of it has
  // been quiet since its own last data, and stays so.
  if (in.received >= in.window) in.steady(Clock::now());
  in.window = window;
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
StreamResult<void> Connection::queue(StreamId stream, std::string_view bytes, std::size_t max_waiting) {
  return state_->queue(stream, bytes, max_waiting);
}
void Connection::allow(StreamId stream, std::uint64_t total) { state_->allow(stream, total); }
std::uint64_t Connection::received(StreamId stream) const { return state_->received(stream); }
void Connection::drop_stream(StreamId stream) { state_->drop_stream(stream); }
ConnectionStats Connection::stats() const { return state_->stats(); }
void Connection::close(std::uint64_t application_code, std::string_view reason) {
  state_->close(application_code, reason);
}

}  // namespace quorvane::quic
