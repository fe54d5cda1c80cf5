#pragma once
// The refresh schedule: a tick every period, the first one at once. Ticks
// missed while the main task was busy are due back to back, one per turn,
// until the schedule has caught up.

#include <chrono>

namespace quorvane::driver {

class RefreshTimer {
 public:
  using Clock = std::chrono::steady_clock;

  RefreshTimer(Clock::duration period, Clock::time_point start) : period_(period), next_(start) {}

  bool due(Clock::time_point now) const { return now >= next_; }
  // A period too long for the clock saturates: the next tick never comes.
  void take() { next_ = next_ > Clock::time_point::max() - period_ ? Clock::time_point::max() : next_ + period_; }
  Clock::time_point deadline() const { return next_; }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace quorvane::driver
