#pragma once
// A completion handler parked inside one of our own waits (channel, shutdown
// signal), type-erased. It keeps its executor busy while it waits, is always
// completed by posting to that executor (never inline on the thread that
// wakes it), and frees its cancellation slot before it runs.
//
// Asio 1.81 has no type-erased completion handler of its own
// (any_completion_handler came with 1.82), and a wait parked in a
// container must outlive the initiating function's template.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvane::async {

template <class... Args>
class PendingHandler {
 public:
  PendingHandler() = default;

  template <class Handler>
  explicit PendingHandler(Handler&& handler)
      : impl_(std::make_unique<Impl<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

  explicit operator bool() const { return impl_ != nullptr; }

  // The handler's cancellation slot (unconnected when it has none).
  boost::asio::cancellation_slot slot() const { return impl_ ? impl_->slot() : boost::asio::cancellation_slot(); }

  // Lets a cancellation of the handler's operation reach `owner` as
  // owner->cancel(id), for as long as the owner exists. The owner looks the
  // wait up by `id`, so a cancellation after completion does nothing.
  template <class Owner>
  void cancel_through(const std::weak_ptr<Owner>& owner, std::uint64_t id) {
    auto slot = this->slot();
    if (slot.is_connected()) slot.template emplace<CancelWait<Owner>>(owner, id);
  }

  // Posts the handler with `args` to its executor. Call once, outside any
  // lock of ours.
  void complete(Args... args) {
    auto impl = std::move(impl_);
    if (impl) impl->post(std::move(args)...);
  }

 private:
  template <class Owner>
  struct CancelWait {
    CancelWait(std::weak_ptr<Owner> o, std::uint64_t i) : owner(std::move(o)), id(i) {}
    void operator()(boost::asio::cancellation_type_t) const {
      if (auto alive = owner.lock()) alive->cancel(id);
    }
    std::weak_ptr<Owner> owner;
    std::uint64_t id;
  };

  struct Base {
    virtual ~Base() = default;
    virtual boost::asio::cancellation_slot slot() const = 0;
    virtual void post(Args... args) = 0;
  };

  template <class Handler>
  struct Impl final : Base {
    explicit Impl(Handler h)
        : handler(std::move(h)), work(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))) {}

    boost::asio::cancellation_slot slot() const override {
      return boost::asio::get_associated_cancellation_slot(handler);
    }

    void post(Args... args) override {
      auto executor = work.get_executor();
      boost::asio::post(executor, [h = std::move(handler), values = std::make_tuple(std::move(args)...)]() mutable {
        auto slot = boost::asio::get_associated_cancellation_slot(h);
        if (slot.is_connected()) slot.clear();
        std::apply([&](auto&&... v) { std::move(h)(std::move(v)...); }, std::move(values));
      });
      work.reset();
    }

    Handler handler;
    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
  };

  std::unique_ptr<Base> impl_;
};

}  // namespace quorvane::async
