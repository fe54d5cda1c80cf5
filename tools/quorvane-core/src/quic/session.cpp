#include "tools/quorvane-core/src/quic/session.hpp"

#include <fmt/format.h>

#include <utility>

#include "agents/common/src/log.hpp"
#include "models/utf8.hpp"
#include "tools/quorvane-core/src/feed/feed_frame.hpp"
#include "tools/quorvane-core/src/quic/auth.hpp"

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
  connection.close(0, "shutdown");
  return ConnectionStop::WhileConnected;
}

// The reply line, read a byte at a time so nothing after its line feed is
// taken.
asio::awaitable<AppResult<std::string>> read_reply_line(Connection& connection, StreamId stream) {
  std::string line;
  line.reserve(256);
  for (;;) {
    const AppResult<std::string> byte = co_await connection.read_exactly(stream, 1);
    if (!byte) co_return app_error(fmt::format("read_line failed: {}", byte.error().message()));
    const char c = (*byte)[0];
    if (c == '\n') co_return line;
    if (line.size() >= kMaxReplyLine) co_return app_error("Response too large");
    line += c;
  }
}

// One message stream: a 4-byte big-endian length, then that many bytes.
// Nothing when the stream fails or ends early, or the length is over the
// limit (checked before anything is allocated).
asio::awaitable<std::optional<std::string>> read_message(Connection& connection, StreamId stream) {
  const AppResult<std::string> prefix = co_await connection.read_exactly(stream, 4);
  if (!prefix) co_return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*prefix)[i])); };
  const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  if (length > kMaxMessage) {
    log::warn("QUIC alert: payload too large: {} bytes", length);
    co_return std::nullopt;
  }
  AppResult<std::string> body = co_await connection.read_exactly(stream, length);
  if (!body) co_return std::nullopt;
  std::optional<std::string> message(std::move(body).value());
  co_return message;
}

}  // namespace

asio::awaitable<ConnectionResult> session(Connection& connection, const QuicEndpoint& endpoint,
                                          const std::optional<std::string>& api_key, consumer::EventSender& event_tx,
                                          const async::ShutdownReceiver& shutdown_rx) {
  // The handshake is given up at once, and silently, at shutdown.
  const AppResult<void> handshake = co_await connection.handshake();
  if (shutdown_rx.is_set()) co_return ConnectionStop::OpeningAbandoned;
  if (!handshake) co_return fail(handshake.error());
  log::info("QUIC alerts: connected to {}", endpoint_text(endpoint.addr));

  // Authentication: every step may take as long as the service takes; the
  // shutdown signal cancels whichever is under way.
  const AppResult<StreamId> control = co_await connection.open_bidi_stream();
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!control) co_return fail(control.error());
  const std::string line = auth_line(api_key);
  const AppResult<void> sent = co_await connection.write(*control, line);
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!sent) co_return fail(sent.error());
  const AppResult<std::string> reply = co_await read_reply_line(connection, *control);
  if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
  if (!reply) co_return fail(reply.error());
  const AppResult<void> accepted = check_auth_reply(*reply);
  if (!accepted) co_return fail(accepted.error());
  log::info("QUIC alerts: authenticated");
  (void)co_await event_tx.send(ConsumerEvent::Connected{});

  // One message per stream, one stream at a time, in the order the service
  // opened them; the signal is looked at before each.
  for (;;) {
    if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
    const AppResult<StreamId> stream = co_await connection.accept_uni_stream();
    if (shutdown_rx.is_set()) co_return stop_at_shutdown(connection);
    if (!stream) {
      log::error("QUIC alert: uni stream accept error: {}", stream.error().message());
      co_return app_error(fmt::format("QUIC uni stream error: {}", stream.error().message()));
    }
    std::optional<std::string> message = co_await read_message(connection, *stream);
    if (message && !utf8::valid(*message)) {
      log::debug("QUIC alert: invalid UTF-8: {}", utf8::invalid_description(*message));
    } else if (message) {
      feed::FeedAction action = feed::read_feed_frame(*message, kQuicFeedTexts);
      // Straight in while the channel has room; only a full one is waited on.
      if (action.event && !event_tx.try_send(*action.event)) (void)co_await event_tx.send(std::move(*action.event));
      // A failed pong changes nothing.
      if (action.send_pong) (void)co_await connection.write(*control, kPongLine);
    }
    // Anything after the message is not read.
    connection.drop_stream(*stream);
  }
}

}  // namespace quorvane::quic
