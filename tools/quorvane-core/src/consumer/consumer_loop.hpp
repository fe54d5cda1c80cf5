#pragma once
// The task loop every alert consumer runs: connect, receive until the
// connection fails or the shutdown signal stops it, and after a failure
// report the disconnection, pause and connect again, without limit.
//
// A consumer derives from LoopConsumer and supplies its texts, its pause,
// its connection body and, if it needs one, a set-up step that runs once
// before the first attempt (ws/ws_consumer.cpp is the plainest example;
// broker/alert_consumer.cpp has a set-up step and lines of its own for each
// way an attempt fails):
//
//   MyConsumer::MyConsumer(...) : LoopConsumer(kLoopTexts, pause) {}
//   awaitable<ConnectionResult> MyConsumer::connect_and_consume(EventSender& tx, ShutdownReceiver& rx) {...}
//
// The loop runs each connection under async::cancel_at_shutdown: once the
// signal is set, whatever the body is waiting in ends with
// operation_aborted. The body reads top to bottom, looks at the signal
// after each step and ends with a ConnectionStop when the signal stopped
// it, or with a failure for any other end.
//
// Who writes what: the body writes the lines of a connection under way
// (connected, shutdown, a message dropped, what it saw go wrong); the loop
// writes the lines of an attempt's end from the consumer's texts (the
// failure's line, the stop line, the reconnect line). After a failure, in
// this order: the failure's line, ConsumerEvent::Error when that line is
// reported, ConsumerEvent::Disconnected, the pause, the reconnect line. A
// body returns its failure and does not log it.

#include <fmt/format.h>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/common/src/app_error.hpp"
#include "agents/common/src/log.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer.hpp"

namespace quorvane::consumer {

// The pause between a failed connection and the next attempt.
inline constexpr std::chrono::nanoseconds kReconnectPause = std::chrono::seconds(5);

// How the shutdown signal ended a connection body.
enum class ConnectionStop : std::uint8_t {
  // Found set while connected: the consumer closed its connection.
  WhileConnected,
  // Set while the connection was being opened: the opening was abandoned.
  BeforeConnected,
};

// Which of its consumer's failure lines a failed attempt is written with.
enum class FailureKind : std::uint8_t {
  // Any failure: the one error line of a consumer that has no others.
  Failed,
  // The connection was up and its stream of messages failed.
  StreamFailed,
  // The connection was up and its stream of messages ended.
  StreamEnded,
};

// A failed attempt: the error, whose outermost message the loop writes
// (the chain of causes is not written), and which line it goes in.
struct ConnectionFailure {
  // Implicit: a body returns fail(app_error(...)) for an ordinary failure.
  ConnectionFailure(AppError e, FailureKind k = FailureKind::Failed) : error(std::move(e)), kind(k) {}

  AppError error;
  FailureKind kind;
};

// Success only when the shutdown signal stopped the connection.
using ConnectionResult = Result<ConnectionStop, ConnectionFailure>;

// One connection from its start to its end. It borrows the channel's sender
// and the signal's receiver from the loop.
using ConnectionBody = std::function<boost::asio::awaitable<ConnectionResult>(EventSender&, async::ShutdownReceiver&)>;

// The line of one kind of failure.
struct FailureLine {
  log::Level level = log::Level::Error;
  // "{}" is the error's outermost message; a line without it is written as
  // it stands.
  fmt::format_string<const std::string&> text;
  // The message also goes to the main loop as ConsumerEvent::Error (the
  // broker reports what stopped it from consuming).
  bool reported = false;
};

// The log texts that tell one consumer's loop from another's.
struct ConsumerLoopTexts {
  // INFO when the signal is found set before an attempt.
  std::string_view stop_line;
  // INFO when the signal made a body abandon its opening; empty for a
  // consumer that abandons it without a word (the QUIC client's
  // handshake).
  std::string_view abandoned_line;
  // A failed attempt, of any kind the two below do not cover.
  FailureLine failed;
  // A stream of messages that failed or ended; a consumer without lines of
  // its own for them writes them as `failed` (the service clients).
  std::optional<FailureLine> stream_failed = std::nullopt;
  std::optional<FailureLine> stream_ended = std::nullopt;
  // INFO when the pause after a failure is over.
  std::string_view reconnect_line;

  // The line for a failure of `kind`.
  const FailureLine& line_for(FailureKind kind) const;
};

// What ended the pause after a failure.
enum class ReconnectWait : std::uint8_t {
  Elapsed,
  // A value was written to the signal since this receiver last saw one (now
  // marked as seen). The wait does not read the value; the caller does.
  SignalChanged,
};

// The pause after a failure: a one-shot timer of `pause`, counted from the
// call, raced against a change of the shutdown signal; whichever completes
// first is the outcome and the other is abandoned. Once every sender of the
// signal is gone no change can come any more, and the pause runs out.
boost::asio::awaitable<ReconnectWait> reconnect_wait_select(async::ShutdownReceiver& shutdown_rx,
                                                            std::chrono::nanoseconds pause = kReconnectPause);

class ConsumerLoop {
 public:
  explicit ConsumerLoop(ConsumerLoopTexts texts, std::chrono::nanoseconds pause = kReconnectPause);

  // The consumer task's body: runs `body` again and again until the
  // shutdown signal stops it. Never fails; each connection failure is
  // logged, reported as ConsumerEvent::Disconnected and retried after the
  // pause.
  boost::asio::awaitable<void> run(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                   ConnectionBody body) const;

 private:
  boost::asio::awaitable<void> loop(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                    ConnectionBody body) const;
  // The failure's line, and its event when the line reports it.
  boost::asio::awaitable<void> report_failure(const ConnectionFailure& failure, EventSender& event_tx,
                                              const async::ShutdownReceiver& shutdown_rx) const;

  ConsumerLoopTexts texts_;
  std::chrono::nanoseconds pause_;
};

// A consumer whose task is its set-up step and then the loop above over
// its connection body.
class LoopConsumer : public Consumer {
 public:
  // The consumer task: set_up(), then connections one after another until
  // shutdown. Fails only when set_up() fails: every failure of a
  // connection is retried after the pause.
  boost::asio::awaitable<AppResult<void>> run(EventSender event_tx, async::ShutdownReceiver shutdown_rx) final;

  // One connection from its start to its end: success only when the
  // shutdown signal stopped it.
  virtual boost::asio::awaitable<ConnectionResult> connect_and_consume(EventSender& event_tx,
                                                                       async::ShutdownReceiver& shutdown_rx) = 0;

 protected:
  LoopConsumer(ConsumerLoopTexts texts, std::chrono::nanoseconds pause) : loop_(texts, pause) {}

  // Runs once, before the first attempt and whatever the shutdown signal
  // says; a failure ends the consumer for good with that error (and no
  // attempt). Writes its own lines, the failure's included: it is the
  // consumer's end, not an attempt's. Nothing to do by default.
  virtual boost::asio::awaitable<AppResult<void>> set_up();

 private:
  ConsumerLoop loop_;
};

}  // namespace quorvane::consumer
