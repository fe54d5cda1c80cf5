#pragma once
// The one consumer task: how a consumer plugs into the driver.
//
// A consumer is an object with a run() coroutine. The driver builds it in
// start-up (choose_consumer), moves it into the consumer task together with
// `event_tx` and `shutdown_rx`, and keeps the task's handle for shutdown. The
// task owns the consumer for its whole life, so run() may use its members
// freely. run() executes on a strand of the worker pool.
//
// What run() must do:
// - send its events with `co_await event_tx.send(event)` (or the variant
//   that also watches the signal), ignoring Closed;
// - end when the shutdown signal is set: check `shutdown_rx.is_set()`
//   before each attempt, wait with `until_shutdown(shutdown_rx, ...)` or
//   `co_await shutdown_rx.changed()`, so that no wait outlives the signal;
// - return success after a shutdown. An error (or an exception) while the
//   signal is still false counts as a failure: the program then stops with
//   exit code 1 and reports it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>

#include "agents/common/src/app_error.hpp"
#include "src/settings.hpp"
#include "tools/quorvane-core/src/alert_channel.hpp"
#include "tools/quorvane-core/src/config.hpp"
#include "tools/quorvane-core/src/shutdown_signal.hpp"

namespace quorvane::main {

class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual boost::asio::awaitable<AppResult<void>> run(EventSender event_tx, ShutdownReceiver shutdown_rx) = 0;
};

using ConsumerPtr = std::unique_ptr<Consumer>;

// Start-up's choice of consumer from the merged configuration and the
// effective connection values. It runs on the main thread and may wait
// (the broker is connected here); a failure ends start-up.
using ConsumerChoice =
    std::function<boost::asio::awaitable<AppResult<ConsumerPtr>>(const Config&, const EffectiveConnection&)>;

enum class ConsumerKind : std::uint8_t { Quic, WebSocket, Broker };

// Protocol exactly "quic" (no trimming, no case folding) selects QUIC, else
// a WebSocket URL (even an empty one) selects WebSocket, else the broker.
ConsumerKind consumer_kind(const EffectiveConnection& connection);

// The program's choice, by consumer_kind().
boost::asio::awaitable<AppResult<ConsumerPtr>> choose_consumer(const Config& config,
                                                               const EffectiveConnection& connection);

}  // namespace quorvane::main
