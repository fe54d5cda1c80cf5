#pragma once
// The hand-off of one consumer's deliveries from the broker thread to the
// coroutine that reads them. The broker thread never waits here: it stops
// reading the connection while a queue is full and goes on when the reader
// has made room (the callback wakes it). So an unlimited prefetch neither
// grows memory without bound nor blocks the thread; the broker keeps what
// was not read yet, unacknowledged.
//
// Why not the alert channel's queue (async/bounded_channel.hpp in the core
// library): its sender waits on an Asio executor, which the broker thread
// does not have, and it has no end with an error nor a wake-up when room
// frees.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/system/error_code.hpp>

#include "agents/common/src/async/pending_handler.hpp"
#include "agents/common/src/rabbitmq/delivery.hpp"

namespace quorvane::rabbitmq {

class DeliveryQueue : public std::enable_shared_from_this<DeliveryQueue> {
 public:
  // Full at this many deliveries or bytes; one delivery always fits.
  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

  using Handler = async::PendingHandler<boost::system::error_code>;

  struct Taken {
    enum class Kind : std::uint8_t { Delivery, Empty, Ended, Failed };
    Kind kind = Kind::Empty;
    std::optional<Delivery> delivery;
    std::string error;  // Failed
  };

  // `room_again` runs on the reading thread when a full queue gets room.
  explicit DeliveryQueue(std::function<void()> room_again) : room_again_(std::move(room_again)) {}

  // Broker thread.
  void push(Delivery delivery);
  bool full() const;
  // The broker cancelled the consumer: what is queued is still read, then
  // the end.
  void end();
  // The channel or the connection failed: what is queued is dropped (the
  // broker delivers it again) and the failure is what comes next.
  void fail(std::string error);

  // Reading side: the next thing, without waiting.
  Taken take();
  // Completes once take() has something other than Empty (at once if it
  // has now). One wait at a time; a cancelled wait takes nothing.
  void wait(Handler handler);
  void cancel(std::uint64_t id);

 private:
  bool full_locked() const { return items_.size() >= kCapacity || bytes_ >= kMaxBytes; }
  // Takes the waiting handler if something is there, with the lock held.
  Handler ready_waiter_locked();

  std::function<void()> room_again_;
  mutable std::mutex mutex_;
  std::deque<Delivery> items_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
  std::optional<std::string> failure_;
  Handler waiter_;
  std::uint64_t last_id_ = 0;
  std::uint64_t waiter_id_ = 0;
};

}  // namespace quorvane::rabbitmq
