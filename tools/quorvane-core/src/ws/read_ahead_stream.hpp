#pragma once
// A stream layer that reads ahead in large chunks.
//
// Beast's WebSocket stream reads its frame headers through a fixed 1536-byte
// buffer and each payload straight into the message, so every message costs
// at least one read of the layer below: a system call and a trip through
// the reactor. Under it, this layer fetches up to kReadAheadSize bytes at a
// time and serves the small reads from memory. Back-pressure is unchanged:
// nothing is read while nobody asks, so unread data stays with the socket.
//
// A read served from memory completes at once, inside the call, up to 16
// times in a row on a thread; the next one goes through the executor
// (defer), which unwinds the stack. Going through the executor every time
// costs about as much as the system call saved (measured: Beast's async_read
// at 0.6 of its blocking read over plain TCP, 0.9 with this). Only Beast's
// WebSocket stream reads through this layer: its operations, and the Asio
// coroutine waiting on them, cope with a completion inside the call.
//
// Writes, the executor and the layers below pass through (writes until the
// shutdown, below); a WebSocket closing handshake closes the TCP
// connection at once (see async_teardown).
//
// Once the connection is open, watch_service() has every wait for the
// service's data and every write reported to a ServiceWatch
// (service_watch.hpp), and sends its pings: a ping goes out while a read
// of the layer below is pending, which is when no WebSocket frame is being
// written (Beast writes only between its reads of this layer, the
// connection body only between its own reads), and the read is completed
// upward only once the ping is out, so no frame of Beast's can follow it
// into a half-written ping, and nothing of this layer's is left running
// when the connection goes.
//
// Once the shutdown signal given to abort_at_shutdown() is set, every read
// and write through this layer ends at once with operation_aborted. The
// shutdown's cancellation (cancel_at_shutdown.hpp) reaches only a wait that
// is pending at the moment it fires, and Beast answers control frames
// inside one read: under a stream of pings that read goes on from pong to
// pong with every step complete (served from memory, or written at once),
// so the cancellation finds nothing to end and the read would go on until
// the pings run out. Here each of those steps looks at the signal instead.
// What must still go out at shutdown (the close frame) takes the layer
// below.

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "tools/quorvane-core/src/async/callback_list.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/ws/connection_times.hpp"
#include "tools/quorvane-core/src/ws/control_frame.hpp"
#include "tools/quorvane-core/src/ws/service_watch.hpp"

namespace quorvane::ws {

inline constexpr std::size_t kReadAheadSize = 64 * 1024;

template <class NextLayer>
class ReadAheadStream {
 public:
  using next_layer_type = NextLayer;
  using executor_type = typename NextLayer::executor_type;

  template <class... Args>
  explicit ReadAheadStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  NextLayer& next_layer() noexcept { return next_; }
  const NextLayer& next_layer() const noexcept { return next_; }

  // Reads and writes end at once from the moment `shutdown` is set.
  void abort_at_shutdown(const async::ShutdownReceiver& shutdown) {
    auto aborted = std::make_shared<std::atomic<bool>>(false);
    aborting_ = shutdown.on_set([aborted] { aborted->store(true, std::memory_order_release); });
    aborted_ = std::move(aborted);
  }

  // From here on the service is watched with `times` (see above).
  void watch_service(const ConnectionTimes& times) {
    ping_sent_.emplace(next_.get_executor());
    watch_.emplace(
        next_.get_executor(), times,
        ServiceWatch::Actions{[this] { send_ping(); }, [this] { boost::beast::get_lowest_layer(next_).close(); }});
  }

  // Why the watch closed the connection, once it has.
  std::optional<Stall> stall() const { return watch_ ? watch_->stall() : std::nullopt; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const MutableBuffers& wanted) {
          if (aborted()) return abort(std::move(handler));
          if (ahead_.size() == 0 && boost::asio::buffer_size(wanted) != 0) {
            boost::asio::async_compose<decltype(handler), void(boost::system::error_code, std::size_t)>(
                FetchOp<MutableBuffers>{*this, wanted}, handler, next_);
            return;
          }
          const std::size_t copied = take(wanted);
          if (inline_depth() < kInlineLimit) {
            ++inline_depth();
            std::move(handler)(boost::system::error_code(), copied);
            --inline_depth();
            return;
          }
          boost::asio::defer(next_.get_executor(),
                             boost::asio::append(std::move(handler), boost::system::error_code(), copied));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& data) {
          if (aborted()) return abort(std::move(handler));
          if (!watch_) return next_.async_write_some(data, std::move(handler));
          boost::asio::async_compose<decltype(handler), void(boost::system::error_code, std::size_t)>(
              WatchedWriteOp<ConstBuffers>{*this, data}, handler, next_);
        },
        token, buffers);
  }

 private:
  bool aborted() const { return aborted_ && aborted_->load(std::memory_order_acquire); }

  template <class Handler>
  void abort(Handler handler) {
    boost::asio::post(
        next_.get_executor(),
        boost::asio::append(std::move(handler), boost::system::error_code(boost::asio::error::operation_aborted),
                            std::size_t{0}));
  }

  // Completions inside the call, nested, on this thread.
  static constexpr int kInlineLimit = 16;
  static int& inline_depth() {
    thread_local int depth = 0;
    return depth;
  }

  template <class MutableBuffers>
  std::size_t take(const MutableBuffers& wanted) {
    const std::size_t copied = boost::asio::buffer_copy(wanted, ahead_.data());
    ahead_.consume(copied);
    return copied;
  }

  // One read of the layer below, then, when a ping went out meanwhile, the
  // wait until it is written. Completes with what it read.
  template <class MutableBuffers>
  struct FetchOp {
    ReadAheadStream& stream;
    MutableBuffers wanted;
    enum class Step : std::uint8_t { Start, Read, PingSent } step = Step::Start;
    boost::system::error_code read_error{};

    template <class Self>
    void operator()(Self& self, boost::system::error_code error = {}, std::size_t got = 0) {
      switch (step) {
        case Step::Start:
          step = Step::Read;
          if (stream.watch_) stream.watch_->read_started();
          stream.next_.async_read_some(stream.ahead_.prepare(kReadAheadSize), std::move(self));
          return;
        case Step::Read:
          stream.ahead_.commit(got);
          read_error = error;
          if (stream.watch_) stream.watch_->read_ended();
          break;
        case Step::PingSent: break;
      }
      if (stream.ping_in_flight_) {
        // A connection that is going anyway (its read failed, or the
        // shutdown cancelled this wait) does not wait for the ping to get
        // through.
        if (read_error || step == Step::PingSent) boost::beast::get_lowest_layer(stream.next_).cancel();
        step = Step::PingSent;
        stream.ping_sent_->expires_at(boost::asio::steady_timer::time_point::max());
        stream.ping_sent_->async_wait(std::move(self));
        return;
      }
      const std::size_t copied = stream.take(wanted);
      self.complete(copied > 0 ? boost::system::error_code() : read_error, copied);
    }
  };

  // A write of the layer below, reported to the watch.
  template <class ConstBuffers>
  struct WatchedWriteOp {
    ReadAheadStream& stream;
    ConstBuffers data;
    bool started = false;

    template <class Self>
    void operator()(Self& self, boost::system::error_code error = {}, std::size_t written = 0) {
      if (!started) {
        started = true;
        stream.watch_->write_started();
        stream.next_.async_write_some(data, std::move(self));
        return;
      }
      stream.watch_->write_ended();
      self.complete(error, written);
    }
  };

  // An empty ping, written while a read of the layer below is pending; at
  // most one at a time.
  void send_ping() {
    if (ping_in_flight_ || aborted()) return;
    ping_in_flight_ = true;
    ping_frame_ = empty_control_frame(ControlOpcode::Ping);
    watch_->write_started();
    boost::asio::async_write(next_, boost::asio::buffer(ping_frame_),
                             [this](const boost::system::error_code&, std::size_t) {
                               // The read that this ping went out under is
                               // still pending, so the layer is there.
                               watch_->write_ended();
                               ping_in_flight_ = false;
                               ping_sent_->cancel();
                             });
  }

  NextLayer next_;
  boost::beast::flat_buffer ahead_;
  // Set from the thread that sets the signal.
  std::shared_ptr<std::atomic<bool>> aborted_;
  async::Registration aborting_;
  // Set by watch_service().
  std::optional<ServiceWatch> watch_;
  // A wait on it ends when the ping in flight is written.
  std::optional<boost::asio::steady_timer> ping_sent_;
  bool ping_in_flight_ = false;
  ControlFrame ping_frame_{};
};

// The WebSocket closing handshake ends here by closing the TCP connection,
// without waiting for the peer to drop it first: a client may close once it
// has sent and received a close frame (RFC 6455, 7.1.1), and when it fails
// a connection for a protocol error. Beast's own teardown waits for the
// peer's end without any limit, so a server that never drops the line
// would hold the connection for ever (and a cancellation that arrives while
// Beast writes its close frame would not reach that wait). Under TLS this
// skips the close_notify exchange, of no use to a client that is leaving.
// What was read ahead is of no use by then either.
template <class NextLayer>
void teardown(boost::beast::role_type, ReadAheadStream<NextLayer>& stream, boost::system::error_code& error) {
  auto& socket = boost::beast::get_lowest_layer(stream).socket();
  boost::system::error_code ignored;
  socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
  socket.close(error);
}

template <class NextLayer, class Handler>
void async_teardown(boost::beast::role_type role, ReadAheadStream<NextLayer>& stream, Handler&& handler) {
  boost::system::error_code error;
  teardown(role, stream, error);
  boost::asio::post(stream.get_executor(), boost::asio::append(std::forward<Handler>(handler), error));
}

}  // namespace quorvane::ws
