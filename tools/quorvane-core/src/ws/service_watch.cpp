/*
 * Keeps the watch's marks and flags in one State shared with the timer's handler, and decides when
 * a wait for the service or a write to it has gone on too long. read_started and write_started
 * record when the wait or write began and pull the single timer in if it would fire too late;
 * read_ended and write_ended only clear the mark and leave the timer alone. When the timer fires,
 * check() compares the marks with the limits, pings once per wait, closes through give_up, or
 * rearms for the next moment something may be due.
 */
#include "tools/quorvane-core/src/ws/service_watch.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvane::ws {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

namespace watch_detail {

struct State {
  State(const boost::asio::any_io_executor& executor, const ConnectionTimes& t, ServiceWatch::Actions a)
      : timer(executor), times(t), actions(std::move(a)) {}

  boost::asio::steady_timer timer;
  ConnectionTimes times;
  ServiceWatch::Actions actions;
  std::optional<Clock::time_point> reading_since;
  std::optional<Clock::time_point> writing_since;
  // A ping went out during the present wait for the service.
  bool pinged = false;
  // A wait of the timer is pending.
  bool armed = false;
  std::optional<Stall> stall;
};

}  // namespace watch_detail

namespace {

using StatePtr = std::shared_ptr<watch_detail::State>;

void check(const StatePtr& state);

// Makes sure the timer fires no later than `at`.
void arm_by(const StatePtr& state, Clock::time_point at) {
  // An earlier expiry already armed is kept, so a read starting later than the one armed for costs
  // no timer operation; once a stall is set nothing is armed again.
  if (state->stall || (state->armed && state->timer.expiry() <= at)) return;
  state->armed = true;
  // A wait still pending ends with operation_aborted and does nothing.
  state->timer.expires_at(at);
  // The handler holds the state weakly, so a firing that is due after the watch is destroyed does
  // nothing.
  state->timer.async_wait([weak = std::weak_ptr(state)](const boost::system::error_code& error) {
    if (error) return;
    if (const StatePtr locked = weak.lock()) check(locked);
  });
}

void give_up(const StatePtr& state, Stall stall) {
  // Setting stall first makes every later arm_by return at once, so nothing rearms after the
  // close.
  state->stall = stall;
  state->armed = false;
  state->timer.cancel();
  state->actions.close();
}

void check(const StatePtr& state) {
  state->armed = false;
  const Clock::time_point now = Clock::now();
  const ConnectionTimes& times = state->times;
  if (state->writing_since && now - *state->writing_since >= times.write_limit)
    return give_up(state, Stall::WriteStalled);
  if (state->reading_since) {
    const auto quiet = now - *state->reading_since;
    if (quiet >= times.dead_after) return give_up(state, Stall::Silent);
    // One ping per wait: pinged is cleared only by read_started.
    if (!state->pinged && quiet >= times.ping_after) {
      state->pinged = true;
      state->actions.ping();
    }
  }
  std::optional<Clock::time_point> next;
  if (state->writing_since) next = *state->writing_since + times.write_limit;
  if (state->reading_since) {
    // Example: with ping_after 20 s and dead_after 60 s, a read begun at t is next checked at t+20
    // s, and once pinged at t+60 s; the min keeps a ping_after beyond dead_after from putting off
    // the close.
    const Clock::time_point due =
        *state->reading_since + (state->pinged ? times.dead_after : std::min(times.ping_after, times.dead_after));
    next = next ? std::min(*next, due) : due;
  }
  // With neither a read nor a write under way the timer stays unarmed until the next start arms
  // it.
  if (next) arm_by(state, *next);
}

}  // namespace

ServiceWatch::ServiceWatch(const boost::asio::any_io_executor& executor, const ConnectionTimes& times, Actions actions)
    : state_(std::make_shared<watch_detail::State>(executor, times, std::move(actions))) {}

void ServiceWatch::read_started() {
  const Clock::time_point now = Clock::now();
  state_->reading_since = now;
  state_->pinged = false;
  arm_by(state_, now + std::min(state_->times.ping_after, state_->times.dead_after));
}

void ServiceWatch::read_ended() { state_->reading_since.reset(); }

void ServiceWatch::write_started() {
  const Clock::time_point now = Clock::now();
  state_->writing_since = now;
  arm_by(state_, now + state_->times.write_limit);
}

void ServiceWatch::write_ended() { state_->writing_since.reset(); }

std::optional<Stall> ServiceWatch::stall() const { return state_->stall; }

}  // namespace quorvane::ws
