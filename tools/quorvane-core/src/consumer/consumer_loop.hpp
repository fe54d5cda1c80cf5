#pragma once
// The task loop every alert consumer runs: connect, receive until the
// connection fails or the shutdown signal stops it, and after a failure
// report the disconnection, pause and connect again, without limit.
//
// A consumer supplies its texts and its connection body:
//
//   const ConsumerLoop loop(kWebSocketLoopTexts, pause);
//   co_await loop.run(std::move(event_tx), std::move(shutdown_rx),
//                     [this](EventSender& tx, ShutdownReceiver& rx) { return connect_and_consume(tx, rx); });
//
// The loop runs each connection under async::cancel_at_shutdown: once the
// signal is set, whatever the body is waiting in ends with
// operation_aborted. The body reads top to bottom, looks at the signal
// after each step and ends with a ConnectionStop when the signal stopped
// it, or with an error for any other end.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "agents/common/src/app_error.hpp"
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
  // The same, for a consumer that ends such an opening without a word (the
  // QUIC client gives up its handshake silently).
  OpeningAbandoned,
};

// Success only when the shutdown signal stopped the connection; the error's
// outermost message is what the loop logs.
using ConnectionResult = AppResult<ConnectionStop>;

// One connection from its start to its end. It borrows the channel's sender
// and the signal's receiver from the loop.
using ConnectionBody = std::function<boost::asio::awaitable<ConnectionResult>(EventSender&, async::ShutdownReceiver&)>;

// The log texts that tell one consumer's loop from another's.
struct ConsumerLoopTexts {
  // INFO when the signal is found set before an attempt.
  std::string_view stop_line;
  // ERROR "{prefix}{message}" when a connection ended with an error; empty
  // for a consumer whose connection body logs its own failures.
  std::string_view error_prefix;
  // INFO when the pause after a failure is over.
  std::string_view reconnect_line;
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
  // shutdown signal stops it. Never fails; each connection error is logged,
  // reported as ConsumerEvent::Disconnected and retried after the pause.
  boost::asio::awaitable<void> run(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                   ConnectionBody body) const;

 private:
  boost::asio::awaitable<void> loop(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                    ConnectionBody body) const;

  ConsumerLoopTexts texts_;
  std::chrono::nanoseconds pause_;
};

// A consumer whose task is the loop above over its connection body: it
// supplies its texts, its pause and connect_and_consume().
class LoopConsumer : public Consumer {
 public:
  // The consumer task: connections one after another until shutdown. It
  // never fails: every failure is retried after the pause.
  boost::asio::awaitable<AppResult<void>> run(EventSender event_tx, async::ShutdownReceiver shutdown_rx) final;

  // One connection from its start to its end: success only when the
  // shutdown signal stopped it.
  virtual boost::asio::awaitable<ConnectionResult> connect_and_consume(EventSender& event_tx,
                                                                       async::ShutdownReceiver& shutdown_rx) = 0;

 protected:
  LoopConsumer(ConsumerLoopTexts texts, std::chrono::nanoseconds pause) : loop_(texts, pause) {}

 private:
  ConsumerLoop loop_;
};

}  // namespace quorvane::consumer
