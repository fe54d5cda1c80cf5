#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/execution/relationship.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <utility>

#include "agents/common/src/log.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"

namespace quorvane::consumer {

namespace asio = boost::asio;

asio::awaitable<ReconnectWait> reconnect_wait_select(async::ShutdownReceiver& shutdown_rx,
                                                     std::chrono::nanoseconds pause) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, pause);
  // Both waits start together; the group cancels the one that did not come
  // first and completes once it has wound down.
  auto [order, timer_error, change_failure, changed] =
      co_await asio::experimental::make_parallel_group(timer.async_wait(asio::deferred),
                                                       asio::co_spawn(executor, shutdown_rx.changed(), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  if (order[0] == 0) co_return ReconnectWait::Elapsed;
  if (!change_failure && changed) co_return ReconnectWait::SignalChanged;
  // No sender is left, so no change can come: the pause runs out rather
  // than ending at once, or a failing connection would be retried without
  // a pause.
  (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return ReconnectWait::Elapsed;
}

const FailureLine& ConsumerLoopTexts::line_for(FailureKind kind) const {
  switch (kind) {
    case FailureKind::StreamFailed:
      if (stream_failed) return *stream_failed;
      break;
    case FailureKind::StreamEnded:
      if (stream_ended) return *stream_ended;
      break;
    case FailureKind::Failed: break;
  }
  return failed;
}

ConsumerLoop::ConsumerLoop(ConsumerLoopTexts texts, std::chrono::nanoseconds pause) : texts_(texts), pause_(pause) {}

asio::awaitable<void> ConsumerLoop::run(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                        ConnectionBody body) const {
  // The same strand, but what the connections submit to it continues the
  // running handler: on a pool of threads each completion then stays on the
  // thread that is running instead of waking another one (measured: a
  // burst of alerts arrives three times as fast on eight threads).
  const auto executor = co_await asio::this_coro::executor;
  co_await asio::co_spawn(asio::prefer(executor, asio::execution::relationship.continuation),
                          loop(std::move(event_tx), std::move(shutdown_rx), std::move(body)), asio::use_awaitable);
}

asio::awaitable<void> ConsumerLoop::loop(EventSender event_tx, async::ShutdownReceiver shutdown_rx,
                                         ConnectionBody body) const {
  for (;;) {
    if (shutdown_rx.is_set()) {
      log::write(log::Level::Info, texts_.stop_line);
      co_return;
    }
    // The one cancellation of the connection: every wait of its body ends
    // once the signal is set.
    const ConnectionResult result = co_await async::cancel_at_shutdown(shutdown_rx, body(event_tx, shutdown_rx));
    if (result) {
      if (*result == ConnectionStop::BeforeConnected && !texts_.abandoned_line.empty())
        log::write(log::Level::Info, texts_.abandoned_line);
      co_return;
    }
    co_await report_failure(result.error(), event_tx, shutdown_rx);
    const ReconnectWait waited = co_await reconnect_wait_select(shutdown_rx, pause_);
    switch (waited) {
      case ReconnectWait::Elapsed: log::write(log::Level::Info, texts_.reconnect_line); break;
      case ReconnectWait::SignalChanged:
        if (shutdown_rx.is_set()) co_return;
        break;
    }
  }
}

asio::awaitable<void> ConsumerLoop::report_failure(const ConnectionFailure& failure, EventSender& event_tx,
                                                   const async::ShutdownReceiver& shutdown_rx) const {
  const FailureLine& line = texts_.line_for(failure.kind);
  const std::string& message = failure.error.message();
  log::event(line.level, line.text, message);
  // A closed channel drops the events; a full one is waited on until the
  // shutdown signal is set, which the pause then reports at once.
  if (line.reported)
    (void)co_await async::cancel_at_shutdown(shutdown_rx, event_tx.send(ConsumerEvent::Error(message)));
  (void)co_await async::cancel_at_shutdown(shutdown_rx, event_tx.send(ConsumerEvent::Disconnected{}));
}

asio::awaitable<AppResult<void>> LoopConsumer::set_up() { co_return AppResult<void>{}; }

asio::awaitable<AppResult<void>> LoopConsumer::run(EventSender event_tx, async::ShutdownReceiver shutdown_rx) {
  AppResult<void> ready = co_await set_up();
  if (!ready) co_return ready;
  // Built before the co_await: g++ 12 destroys a temporary made inside a
  // co_await expression twice.
  ConnectionBody body = [this](EventSender& tx, async::ShutdownReceiver& rx) { return connect_and_consume(tx, rx); };
  co_await loop_.run(std::move(event_tx), std::move(shutdown_rx), std::move(body));
  co_return AppResult<void>{};
}

}  // namespace quorvane::consumer
