#pragma once
// The consumer task as the driver runs and judges it.

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <memory>

#include "tools/quorvane-core/src/async/task.hpp"
#include "tools/quorvane-core/src/consumer/consumer.hpp"

namespace quorvane::driver {

struct ConsumerTask {
  async::TaskHandle<AppResult<void>> handle;
  // Whether the shutdown signal was set when the task ended: an error or a
  // panic before that is a failure of the program, after it part of the stop.
  std::shared_ptr<std::atomic<bool>> ended_after_signal = std::make_shared<std::atomic<bool>>(false);
};

// Spawns the consumer's run() onto the worker pool; the task owns the
// consumer, the channel's only sender and the signal's receiver.
ConsumerTask spawn_consumer(const boost::asio::any_io_executor& workers, consumer::ConsumerPtr consumer,
                            consumer::EventSender event_tx, async::ShutdownReceiver shutdown_rx);

}  // namespace quorvane::driver
