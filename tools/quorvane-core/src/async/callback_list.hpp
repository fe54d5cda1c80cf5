#pragma once
// A thread-safe list of callbacks that other threads fire. A callback runs
// outside the list's lock, so it may take other locks; it may also run once
// more shortly after its registration was dropped, so it must stay harmless
// then (capture weak or shared ownership, never a bare reference).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane::async {

class CallbackList;

// Keeps one callback registered; dropping it unregisters the callback.
class Registration {
 public:
  Registration() = default;
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      reset();
      list_ = std::move(other.list_);
      id_ = other.id_;
    }
    return *this;
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { reset(); }

  void reset();

 private:
  friend class CallbackList;
  Registration(std::weak_ptr<CallbackList> list, std::uint64_t id) : list_(std::move(list)), id_(id) {}

  std::weak_ptr<CallbackList> list_;
  std::uint64_t id_ = 0;
};

class CallbackList : public std::enable_shared_from_this<CallbackList> {
 public:
  using Callback = std::function<void()>;

  Registration add(Callback callback) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = ++last_id_;
    entries_.push_back({id, std::make_shared<Callback>(std::move(callback))});
    return Registration(weak_from_this(), id);
  }

  // Registers `callback`, then calls it at once, on this thread, when
  // `happened()` says its event is already past: a registration made just
  // after the event would otherwise wait for one that never comes.
  template <class Happened>
  Registration add_or_fire(Callback callback, Happened happened) {
    auto shared = std::make_shared<Callback>(std::move(callback));
    Registration registration = add([shared] { (*shared)(); });
    if (happened()) (*shared)();
    return registration;
  }

  void remove(std::uint64_t id) {
    std::shared_ptr<Callback> dropped;  // destroyed outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        dropped = std::move(it->callback);
        entries_.erase(it);
        return;
      }
    }
  }

  // Calls every registered callback, outside the lock.
  void fire() const {
    std::vector<std::shared_ptr<Callback>> callbacks;
    {
      std::lock_guard lock(mutex_);
      callbacks.reserve(entries_.size());
      for (const auto& entry : entries_) callbacks.push_back(entry.callback);
    }
    for (const auto& callback : callbacks) (*callback)();
  }

 private:
  struct Entry {
    std::uint64_t id;
    std::shared_ptr<Callback> callback;
  };

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t last_id_ = 0;
};

inline void Registration::reset() {
  if (auto list = list_.lock()) list->remove(id_);
  list_.reset();
}

}  // namespace quorvane::async
