#pragma once
// Whether a connection or a channel is open, as the broker thread last saw
// it, readable from any thread without asking the broker thread; and, once
// it closed, why.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace quorvane::rabbitmq {

class LinkStatus {
 public:
  bool is_open() const { return open_.load(std::memory_order_acquire); }

  // Broker thread only.
  void set_open() { open_.store(true, std::memory_order_release); }
  // The first reason given stays.
  void close(std::string reason) {
    {
      std::lock_guard lock(mutex_);
      if (reason_.empty()) reason_ = std::move(reason);
    }
    open_.store(false, std::memory_order_release);
  }

  // Empty while open or when closed without a reason.
  std::string reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
  }

 private:
  std::atomic<bool> open_{false};
  mutable std::mutex mutex_;
  std::string reason_;
};

}  // namespace quorvane::rabbitmq
