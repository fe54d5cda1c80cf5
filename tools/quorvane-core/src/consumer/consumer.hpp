#pragma once
// The one consumer task: how a consumer plugs into the driver.
//
// A consumer is an object with a run() coroutine. The driver builds it in
// start-up (driver::choose_consumer), moves it into the consumer task
// together with `event_tx` and `shutdown_rx`, and keeps the task's handle
// for shutdown. The task owns the consumer for its whole life, so run() may
// use its members freely. run() executes on a strand of the worker pool.
//
// What run() must do:
// - send its events with `co_await event_tx.send(event)`, ignoring Closed;
// - end when the shutdown signal is set: check `shutdown_rx.is_set()`
//   before each attempt (ConsumerLoop does) and after each step of a
//   connection, and let no wait outlive the signal. Three guards see to
//   that, one for each kind of wait:
//   - async::cancel_at_shutdown around each connection (ConsumerLoop puts
//     it there): an Asio wait under way when the signal is set ends with
//     operation_aborted;
//   - a wait of the consumer's own (a handler it parks until an event of
//     its own) looks at async::cancellation_requested() before it parks: a
//     cancellation that came while the coroutine was between two waits
//     reached neither (the QUIC connection's wait_for, the name lookup);
//   - a stream whose operations may complete inside the call, one after
//     another, never leaves a wait for the cancellation to end, so it
//     looks at the signal itself at each step (abort_at_shutdown in
//     ws/read_ahead_stream.hpp);
// - return success after a shutdown. An error (or an exception) while the
//   signal is still false counts as a failure: the program then stops with
//   exit code 1 and reports it.

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "agents/common/src/app_error.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::consumer {

class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual boost::asio::awaitable<AppResult<void>> run(EventSender event_tx, async::ShutdownReceiver shutdown_rx) = 0;
};

using ConsumerPtr = std::unique_ptr<Consumer>;

}  // namespace quorvane::consumer
