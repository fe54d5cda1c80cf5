#include "src/driver/waker.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quorvane::driver {

Waker::Waker(const boost::asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}

void Waker::wake(const std::shared_ptr<State>& state) {
  if (state->phase.exchange(Phase::Woken) != Phase::Sleeping) return;
  boost::asio::post(state->timer.get_executor(), [state] { state->timer.cancel(); });
}

std::function<void()> Waker::remote() const {
  return [weak = std::weak_ptr<State>(state_)] {
    if (auto state = weak.lock()) wake(state);
  };
}

void Waker::arm() { state_->phase.store(Phase::Armed); }

boost::asio::awaitable<void> Waker::wait_until(std::chrono::steady_clock::time_point deadline) {
  State& state = *state_;
  if (state.phase.load() == Phase::Woken) co_return;
  state.timer.expires_at(deadline);
  // Asleep only once the wait has started, so the posted cancel of a
  // wake-up always finds it; a wake-up in between is caught here. A cancel
  // is a wake-up, not a failure.
  constexpr auto kAsTuple = boost::asio::as_tuple(boost::asio::use_awaitable);
  (void)co_await boost::asio::async_initiate<decltype(kAsTuple), void(boost::system::error_code)>(
      [&state](auto handler) {
        state.timer.async_wait(std::move(handler));
        Phase seen = state.phase.load();
        while (seen != Phase::Woken && !state.phase.compare_exchange_weak(seen, Phase::Sleeping)) {
        }
        if (seen == Phase::Woken) state.timer.cancel();
      },
      kAsTuple);
}

}  // namespace quorvane::driver
