#include "tools/quorvane-core/src/quic/session.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/seconds_text.hpp"
#include "models/utf8.hpp"
#include "tools/quorvane-core/src/feed/feed_frame.hpp"
#include "tools/quorvane-core/src/quic/auth.hpp"
#include "tools/quorvane-core/src/quic/protocol.hpp"

namespace quorvane::quic {

namespace asio = boost::asio;
using consumer::ConnectionResult;
using consumer::ConnectionStop;
using consumer::ConsumerEvent;

namespace {

constexpr feed::FeedTexts kQuicFeedTexts{
    "QUIC alert: failed to parse message: {} - {}",
    "QUIC alert: received NewsContext for ",
    "QUIC alert: status connected=",
    "",
};

// The shutdown signal found set once the connection is up.
ConnectionResult stop_at_shutdown(Connection& connection) {
  log::info("QUIC alerts: shutdown signal");
  connection.close(kShutdownCloseCode, kShutdownCloseReason);
  return ConnectionStop::WhileConnected;
}

// The failure of a step of the authentication exchange: the transport's
// text, or, when the exchange's time ran out, what held it up.
AppError auth_step_error(const StreamError& error, std::string_view held_up, std::chrono::nanoseconds limit) {
  if (error.failure != StreamFailure::TimedOut) return AppError(error.text);
  return AppError(fmt::format("QUIC authentication did not complete within {}: {}", seconds_text(limit), held_up));
}

// The reply line, read a byte at a time so nothing after its line feed is
// taken, all of it by `deadline`: a service that never ends its line, or
// trickles it, does not hold the attempt.
asio::awaitable<AppResult<std::string>> read_reply_line(Connection& connection, StreamId stream,
                                                        std::chrono::steady_clock::time_point deadline,
                                                        std::chrono::nanoseconds limit) {
  const ReadLimit by = ReadLimit::at(deadline);
  std::string line;
  line.reserve(256);
  for (;;) {
    const ReadResult byte = co_await connection.read_exactly(stream, 1, by);
    if (!byte && byte.error().failure == StreamFailure::TimedOut)
      co_return app_error(fmt::format("read_line failed: the reply did not come within {}", seconds_text(limit)));
    if (!byte) co_return app_error(fmt::format("read_line failed: {}", byte.error().text));
    const char c = (*byte)[0];
    if (c == '\n') co_return line;
    if (line.size() >= kMaxReplyLine) co_return app_error("Response too large");
    line += c;
  }
}

// A message stream that stayed quiet (see ReadLimit) is given up with a
// line that says how much of it came; any other failed read drops it
// without a word.
void note_given_up(const Connection& connection, StreamId stream, const StreamError& error,
                   std::optional<std::uint64_t> expected, std::chrono::nanoseconds limit) {
  if (error.failure != StreamFailure::TimedOut) return;
  log::warn("QUIC alert: stream {} given up after {} quiet: {} of {} bytes arrived", stream, seconds_text(limit),
            connection.received(stream),
            expected ? std::to_string(*expected) : fmt::format("at least {}", kLengthBytes));
}

// One message stream: a big-endian length, then that many bytes.
// Nothing when the stream fails, ends early or stays quiet for `limit`, or
// the length is over the limit (checked before anything is allocated).
// Its window grows to the whole message only now that it is its turn.
asio::awaitable<std::optional<std::string>> read_message(Connection& connection, StreamId stream,
                                                         std::chrono::nanoseconds quiet_limit) {
  const ReadLimit limit = ReadLimit::quiet_for(quiet_limit);
  const ReadResult prefix = co_await connection.read_exactly(stream, kLengthBytes, limit);
  if (!prefix) {
    note_given_up(connection, stream, prefix.error(), std::nullopt, quiet_limit);
    co_return std::nullopt;
  }
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*prefix)[i])); };
  const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (length > kMaxMessage) {
    log::warn("QUIC alert: payload too large: {} bytes", length);
    co_return std::nullopt;
  }
  connection.allow(stream, kLengthBytes + std::uint64_t{length});
  ReadResult body = co_await connection.read_exactly(stream, length, limit);
  if (!body) {
    note_given_up(connection, stream, body.error(), kLengthBytes + std::uint64_t{length}, quiet_limit);
    co_return std::nullopt;
  }
  std::optional<std::string> message(std::move(body).value());
  co_return message;
}

// A pong waits for the service's flow control on its own; reading the next
// message never waits for it. One that finds the queue full is dropped and
// counted; any other failure changes nothing.
void queue_pong(Connection& connection, StreamId control, std::uint64_t& dropped) {
  const StreamResult<void> queued = connection.queue(control, kPongLine, kMaxWaitingPongBytes);
  if (queued || queued.error().failure != StreamFailure::Backlogged) return;
  ++dropped;
  log::warn("QUIC alert: pong dropped ({} on this connection): the service has not taken the pongs before it", dropped);
}

}  // namespace

asio::awaitable<ConnectionResult> session(Connection& connection, const QuicEndpoint& endpoint,
                                          const std::optional<std::string>& api_key, const TransportTimes& times,
                                          consumer::EventSender& event_tx, const async::ShutdownReceiver& shutdown_rx) {
  // The handshake is given up at once at shutdown (silently: the loop has
  // no line for it).
  const AppResult<void> handshake = co_await connection.handshake();
  if (shutdown_rx.is_set()) co_return ConnectionStop::BeforeConnected;
  if (!handshake) co_return fail(handshake.error());
  log::info("QUIC alerts: connected to {}", endpoint_text(endpoint.addr));

  // Authentication, all of it within the reply's time: a service that
  // allows the client no stream, holds the line back with its flow control
  // or never ends its reply does not hold the attempt (keep-alives would
  // keep such a connection up for ever). The shutdown signal cancels
  // whichever step is under way.
  const auto deadline = std::chrono::steady_clock::now() + times.reply_timeout;
  const StreamResult<StreamId> control = co_await connection.open_bidi_stream(deadline);
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!control)
    co_return fail(auth_step_error(control.error(), "the service allowed no stream for it", times.reply_timeout));
  const std::string line = auth_line(api_key);
  const StreamResult<void> sent = co_await connection.write(*control, line, deadline);
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!sent)
    co_return fail(
        auth_step_error(sent.error(), "the service's flow control held the auth line back", times.reply_timeout));
  const AppResult<std::string> reply = co_await read_reply_line(connection, *control, deadline, times.reply_timeout);
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!reply) co_return fail(reply.error());
  const AppResult<void> accepted = check_auth_reply(*reply);
  if (!accepted) co_return fail(accepted.error());
  log::info("QUIC alerts: authenticated");
  (void)co_await event_tx.send(ConsumerEvent::Connected{});

  std::uint64_t pongs_dropped = 0;
  // One message per stream, one stream at a time, in the order the service
  // opened them; the signal is looked at before each. A stream that stalls
  // holds the ones behind it for its quiet limit at most, and the limit of
  // each runs from its own last data, so many stalled streams are given up
  // together.
  for (;;) {
    if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
    const AppResult<StreamId> stream = co_await connection.accept_uni_stream();
    if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
    if (!stream) {
      log::error("QUIC alert: uni stream accept error: {}", stream.error().message());
      co_return app_error(fmt::format("QUIC uni stream error: {}", stream.error().message()));
    }
    std::optional<std::string> message = co_await read_message(connection, *stream, times.stream_quiet_limit);
    if (message && !utf8::valid(*message)) {
      log::debug("QUIC alert: invalid UTF-8: {}", utf8::invalid_description(*message));
    } else if (message) {
      feed::FeedAction action = feed::read_feed_frame(*message, kQuicFeedTexts);
      if (action.event) (void)co_await event_tx.send(std::move(*action.event));
      if (action.send_pong) queue_pong(connection, *control, pongs_dropped);
    }
    // Anything after the message is not read.
    connection.drop_stream(*stream);
  }
}

}  // namespace quorvane::quic
