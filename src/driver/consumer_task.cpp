/*
 * Spawns a consumer's run() as a worker task and records, when the task ends, whether the shutdown
 * signal was already set. The flag is shared with the returned ConsumerTask, so the driver can
 * read it after the task is gone.
 */
#include "src/driver/consumer_task.hpp"

namespace quorvane::driver {

namespace {

boost::asio::awaitable<AppResult<void>> consumer_task(consumer::ConsumerPtr consumer, consumer::EventSender event_tx,
                                                      async::ShutdownReceiver shutdown_rx,
                                                      std::shared_ptr<std::atomic<bool>> ended_after_signal) {
  // Recorded however the task ends, a thrown exception included.
  struct RecordEnd {
    async::ShutdownReceiver signal;
    std::atomic<bool>& flag;
    // The destructor runs whether run() returns or throws, so the flag is written on every exit.
    ~RecordEnd() { flag.store(signal.is_set()); }
  } record{shutdown_rx, *ended_after_signal};
  AppResult<void> result = co_await consumer->run(std::move(event_tx), std::move(shutdown_rx));
  co_return result;
}

}  // namespace

ConsumerTask spawn_consumer(const boost::asio::any_io_executor& workers, consumer::ConsumerPtr consumer,
                            consumer::EventSender event_tx, async::ShutdownReceiver shutdown_rx) {
  ConsumerTask task;
  task.handle = async::spawn(
      workers, "consumer",
      consumer_task(std::move(consumer), std::move(event_tx), std::move(shutdown_rx), task.ended_after_signal));
  return task;
}

}  // namespace quorvane::driver
