#include "src/driver/waker.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane::main {

Waker::Waker(const boost::asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}

void Waker::wake(const std::shared_ptr<State>& state) {
  if (state->woken.exchange(true)) return;
  boost::asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
}

std::function<void()> Waker::remote() const {
  return [weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) wake(state);
  };
}

void Waker::arm() { state_->woken.store(false); }

boost::asio::awaitable<void> Waker::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (state_->woken.load()) co_return;
  state_->timer.expires_at(deadline);
  // A cancel is a wake-up, not a failure.
  (void)co_await state_->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace quorvane::main
