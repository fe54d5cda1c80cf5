/*
 * Tests the bounded alert channel between event senders and its receiver. It covers a send that
 * waits on a full queue, closing from the receiver side, the end of the stream once every sender
 * is released, the ready callback, ordering under several producers, and cancellation at shutdown.
 * Most tests fill the channel with try_send so that the next send must wait. They run that send as
 * a coroutine on a small thread pool with start and check the returned future with ready_within.
 * Each event carries its number as the text of an Error payload, so number_of can read back the
 * order in which events came out.
 */
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::async {
namespace {

using namespace std::chrono_literals;
using testing::kEventDeadline;
using testing::ready_within;
using testing::start;
namespace asio = boost::asio;

// Turns n into an Error event whose message is the decimal text, e.g. 42 becomes an Error with
// message "42", the only payload number_of can read back.
consumer::ConsumerEvent numbered(int n) { return consumer::ConsumerEvent::Error{std::to_string(n)}; }

int number_of(const consumer::ConsumerEvent& event) {
  // Assumes an Error payload holding a number: std::get throws bad_variant_access for any other
  // alternative, and stoi throws on text that is not numeric.
  return std::stoi(std::get<consumer::ConsumerEvent::Error>(event.payload).message);
}

// Fills the channel to its 1000 events without waiting.
void fill(consumer::EventSender& tx) {
  // Sends 0 up to capacity minus one, so send_one(tx, 1000) is the first send that has to wait; a
  // failed ASSERT_EQ here returns from fill only, not from the calling test.
  for (int i = 0; i < static_cast<int>(consumer::kAlertChannelCapacity); ++i) {
    consumer::ConsumerEvent event = numbered(i);
    ASSERT_EQ(tx.try_send(event), async::SendStatus::Sent) << i;
  }
}

// The sender is taken by value, so the coroutine frame holds its own copy for as long as the send
// waits.
asio::awaitable<async::SendStatus> send_one(consumer::EventSender tx, int n) {
  co_return co_await tx.send(numbered(n));
}

TEST(AlertChannel, TheThousandAndFirstSendWaitsUntilOneIsTaken) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  fill(tx);
  auto blocked = start(pool, send_one(tx, 1000));
  EXPECT_FALSE(ready_within(blocked, 200ms));

  // Taking the oldest event, number 0, frees the one slot the blocked send needs.
  auto first = rx.try_receive();
  ASSERT_EQ(first.status, async::TryReceived<consumer::ConsumerEvent>::Status::Item);
  EXPECT_EQ(number_of(*first.item), 0);
  ASSERT_TRUE(ready_within(blocked, kEventDeadline));
  EXPECT_EQ(blocked.get(), async::SendStatus::Sent);

  // The released event queues behind the others: 1..1000 in order.
  for (int i = 1; i <= 1000; ++i) {
    auto next = rx.try_receive();
    ASSERT_EQ(next.status, async::TryReceived<consumer::ConsumerEvent>::Status::Item) << i;
    EXPECT_EQ(number_of(*next.item), i);
  }
  // fill queued 0..999, 0 was taken and 1000 was added, which leaves 1000 events; once they are
  // drained the queue is empty.
  EXPECT_EQ(rx.try_receive().status, async::TryReceived<consumer::ConsumerEvent>::Status::Empty);
}

TEST(AlertChannel, ClosingReleasesABlockedSenderAtOnceAndFailsLaterSends) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  fill(tx);
  auto blocked = start(pool, send_one(tx, 1000));
  ASSERT_FALSE(ready_within(blocked, 100ms));

  // The queue is still full, so only the close can wake the waiting send, and it completes with
  // Closed rather than Sent.
  rx.close();
  ASSERT_TRUE(ready_within(blocked, kEventDeadline));
  EXPECT_EQ(blocked.get(), async::SendStatus::Closed);

  // This send would have to wait on the full queue, yet it ends at once with Closed.
  auto later = start(pool, send_one(tx, 1001));
  ASSERT_TRUE(ready_within(later, kEventDeadline));
  EXPECT_EQ(later.get(), async::SendStatus::Closed);
  EXPECT_TRUE(tx.is_closed());
}

TEST(AlertChannel, DroppingTheReceiverClosesIt) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  fill(tx);
  auto blocked = start(pool, send_one(tx, 1000));
  ASSERT_FALSE(ready_within(blocked, 100ms));
  { consumer::EventReceiver gone = std::move(rx); }
  // Destroying the receiver at the closing brace above has the same effect as an explicit close.
  ASSERT_TRUE(ready_within(blocked, kEventDeadline));
  EXPECT_EQ(blocked.get(), async::SendStatus::Closed);
}

TEST(AlertChannel, EndsAfterTheQueuedEventsOnceEverySenderIsGone) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  // The copy counts as a second sender, so the stream ends only after both are released.
  consumer::EventSender second = tx;
  for (int i = 0; i < 3; ++i) {
    consumer::ConsumerEvent event = numbered(i);
    ASSERT_EQ(second.try_send(event), async::SendStatus::Sent);
  }
  // second is still alive, so the channel stays open and event 0 can still be received.
  tx.release();
  EXPECT_EQ(rx.try_receive().status, async::TryReceived<consumer::ConsumerEvent>::Status::Item);
  // With the last sender gone, the events already queued stay readable: the drain below gets 1 and
  // 2, then an empty optional that ends its loop.
  second.release();

  auto rest = start(pool, [](consumer::EventReceiver receiver) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    for (;;) {
      auto event = co_await receiver.receive();
      if (!event) break;
      got.push_back(number_of(*event));
    }
    co_return got;
  }(std::move(rx)));
  ASSERT_TRUE(ready_within(rest, kEventDeadline));
  EXPECT_EQ(rest.get(), (std::vector<int>{1, 2}));
}

TEST(AlertChannel, AWaitingReceiveEndsWhenTheLastSenderGoes) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  auto waiting = start(pool, [](consumer::EventReceiver receiver) -> asio::awaitable<bool> {
    auto event = co_await receiver.receive();
    co_return event.has_value();
  }(std::move(rx)));
  ASSERT_FALSE(ready_within(waiting, 100ms));
  // Releasing the only sender wakes the pending receive with an empty optional, so the coroutine
  // returns false.
  tx.release();
  ASSERT_TRUE(ready_within(waiting, kEventDeadline));
  EXPECT_FALSE(waiting.get());
}

// A receiver sleeps only on an empty queue, so only an event into an empty
// queue needs to wake it.
TEST(AlertChannel, TheReadyCallbackFiresWhenAnEventGoesIntoAnEmptyQueueAndForTheEnd) {
  auto [tx, rx] = consumer::make_alert_channel();
  std::atomic<int> calls{0};
  rx.set_ready_callback([&] { ++calls; });
  const auto send = [&tx = tx](int number) {
    consumer::ConsumerEvent event = numbered(number);
    return tx.try_send(event);
  };
  ASSERT_EQ(send(1), async::SendStatus::Sent);
  // 1 went into an empty queue: first call.
  EXPECT_EQ(calls.load(), 1);
  ASSERT_EQ(send(2), async::SendStatus::Sent);
  // 2 joined a queue that still held 1, so there is no call.
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(rx.try_receive().item);
  ASSERT_EQ(send(3), async::SendStatus::Sent);
  // One receive left 2 in the queue, so 3 did not enter an empty queue.
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(rx.try_receive().item);
  ASSERT_TRUE(rx.try_receive().item);
  ASSERT_EQ(send(4), async::SendStatus::Sent);
  // Both remaining events were taken, so 4 enters an empty queue again: second call.
  EXPECT_EQ(calls.load(), 2);
  tx.release();
  // Releasing the last sender marks the end and fires a third time, although 4 is still queued.
  EXPECT_EQ(calls.load(), 3);
  // calls is declared after rx and so is destroyed before it; clearing the callback leaves nothing
  // registered that refers to it.
  rx.set_ready_callback({});
}

// Each producer sends its own numbers in order; the receiver checks that
// every number arrives exactly once, in each producer's order.
TEST(AlertChannel, ABurstFromSeveralProducersLosesAndDuplicatesNothing) {
  constexpr int kProducers = 4;
  // 4 × 50000 = 200000 events against 1000 slots, so senders wait for room again and again.
  constexpr int kEach = 50000;
  asio::thread_pool pool(4);
  auto [tx, rx] = consumer::make_alert_channel();
  std::vector<std::future<void>> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(start(pool, [](consumer::EventSender sender, int producer) -> asio::awaitable<void> {
      for (int i = 0; i < kEach; ++i) {
        // n packs producer and index, e.g. producer 2's event 7 is 2 × 50000 + 7 = 100007.
        const async::SendStatus status = co_await sender.send(numbered(producer * kEach + i));
        if (status != async::SendStatus::Sent) throw std::runtime_error("send failed");
      }
    }(tx, p)));
  }
  // Only the four producers' copies remain, so the receive loop ends once every producer has
  // finished and its coroutine has dropped its copy.
  tx.release();

  auto received = start(pool, [](consumer::EventReceiver receiver) -> asio::awaitable<std::vector<int>> {
    std::vector<int> next(kProducers, 0);
    std::vector<int> faults;
    for (;;) {
      auto event = co_await receiver.receive();
      if (!event) break;
      const int n = number_of(*event);
      const int producer = n / kEach;
      // Any index other than the expected next one is recorded as a fault; next is then set to
      // index + 1 so that one gap is not reported again for every later event.
      if (n % kEach != next[producer]) faults.push_back(n);
      next[producer] = n % kEach + 1;
    }
    // Appending next after the faults means a clean run yields exactly kProducers copies of kEach.
    faults.insert(faults.end(), next.begin(), next.end());
    co_return faults;
  }(std::move(rx)));

  ASSERT_TRUE(ready_within(received, 6 * kEventDeadline));
  // get rethrows the runtime_error of any producer whose send did not return Sent.
  for (auto& producer : producers) producer.get();
  EXPECT_EQ(received.get(), std::vector<int>(kProducers, kEach));
}

TEST(AlertChannel, AWaitForRoomEndsWhenTheShutdownSignalIsSet) {
  asio::thread_pool pool(2);
  auto [tx, rx] = consumer::make_alert_channel();
  auto [shutdown_tx, shutdown_rx] = async::make_shutdown_signal();
  fill(tx);
  auto blocked = start(
      pool, [](consumer::EventSender sender, async::ShutdownReceiver shutdown) -> asio::awaitable<async::SendStatus> {
        co_return co_await async::cancel_at_shutdown(shutdown, sender.send(numbered(1000)));
      }(tx, shutdown_rx));
  ASSERT_FALSE(ready_within(blocked, 100ms));
  shutdown_tx.send(true);
  ASSERT_TRUE(ready_within(blocked, kEventDeadline));
  // A send abandoned through the signal reports Cancelled, a status distinct from Closed.
  EXPECT_EQ(blocked.get(), async::SendStatus::Cancelled);

  // The dropped event never reaches the queue.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(number_of(*rx.try_receive().item), i);
  // Event 1000 was never added after the cancellation.
  EXPECT_EQ(rx.try_receive().status, async::TryReceived<consumer::ConsumerEvent>::Status::Empty);

  // With room, the send goes through whatever the signal says.
  auto roomy = start(
      pool, [](consumer::EventSender sender, async::ShutdownReceiver shutdown) -> asio::awaitable<async::SendStatus> {
        // The drain above emptied the queue, so this send never has to wait.
        co_return co_await async::cancel_at_shutdown(shutdown, sender.send(numbered(7)));
      }(tx, shutdown_rx));
  ASSERT_TRUE(ready_within(roomy, kEventDeadline));
  EXPECT_EQ(roomy.get(), async::SendStatus::Sent);
}

// Cancelling a send that is still waiting abandons it without delivering
// its event; cancelling one that a close has already failed does not turn
// it into a success.
TEST(AlertChannel, CancellationOnlyAffectsASendStillWaiting) {
  asio::thread_pool pool(2);
  {
    auto [tx, rx] = consumer::make_alert_channel();
    auto [shutdown_tx, shutdown_rx] = async::make_shutdown_signal();
    fill(tx);
    auto abandoned =
        start(pool, [](consumer::EventSender sender, async::ShutdownReceiver shutdown) -> asio::awaitable<bool> {
          const async::SendStatus status = co_await async::cancel_at_shutdown(shutdown, sender.send(numbered(1000)));
          // Returns true for any status other than Cancelled, so false means the wait was
          // abandoned.
          co_return status != async::SendStatus::Cancelled;
        }(tx, shutdown_rx));
    ASSERT_FALSE(ready_within(abandoned, 100ms));
    shutdown_tx.send(true);
    ASSERT_TRUE(ready_within(abandoned, kEventDeadline));
    EXPECT_FALSE(abandoned.get());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(number_of(*rx.try_receive().item), i);
    EXPECT_EQ(rx.try_receive().status, async::TryReceived<consumer::ConsumerEvent>::Status::Empty);
  }
  {
    auto [tx, rx] = consumer::make_alert_channel();
    auto [shutdown_tx, shutdown_rx] = async::make_shutdown_signal();
    fill(tx);
    auto closed = start(
        pool, [](consumer::EventSender sender, async::ShutdownReceiver shutdown) -> asio::awaitable<async::SendStatus> {
          co_return co_await async::cancel_at_shutdown(shutdown, sender.send(numbered(1000)));
        }(tx, shutdown_rx));
    ASSERT_FALSE(ready_within(closed, 100ms));
    rx.close();
    // The close comes first and the signal second; either may end the send, and both outcomes are
    // accepted.
    shutdown_tx.send(true);
    ASSERT_TRUE(ready_within(closed, kEventDeadline));
    const async::SendStatus status = closed.get();
    // Either the close won (Closed) or the cancellation did (abandoned);
    // never a success for an event nobody will read.
    EXPECT_NE(status, async::SendStatus::Sent);
  }
}

}  // namespace
}  // namespace quorvane::async
