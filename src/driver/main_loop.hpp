#pragma once
// The main loop: on the main thread, one unit of work per turn over the
// refresh timer, the alert channel and the key presses.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "src/display/driver_display.hpp"
#include "src/driver/refresh_timer.hpp"
#include "src/driver/waker.hpp"
#include "src/terminal/key_source.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::driver {

// Once the shutdown signal is set, the loop leaves after this long even
// while the alert channel is still open (a consumer stuck in a step that
// does not watch the signal must not hold the program).
inline constexpr std::chrono::seconds kShutdownGrace{3};

struct TimerTick {};
struct ChannelEnd {};
struct KeysEnd {};
struct ShutdownGraceOver {};

// The result of one turn's wait.
using LoopTurn =
    std::variant<TimerTick, consumer::ConsumerEvent, ChannelEnd, terminal::KeyEvent, KeysEnd, ShutdownGraceOver>;

struct LoopSources {
  RefreshTimer& timer;
  consumer::EventReceiver& events;
  terminal::KeySource& keys;
  Waker& waker;  // woken by the channel, the key reader and the signal
  // Watches the signal for the grace period; the loop never waits on it.
  const async::ShutdownReceiver& shutdown;
  // When the loop leaves at the latest; set once the signal is seen set.
  std::optional<std::chrono::steady_clock::time_point> leave_at;
  std::chrono::steady_clock::duration grace = kShutdownGrace;
};

// One turn's wait. The sources are tried in the cyclic order timer,
// channel, keys, starting at a source drawn at random on every poll, so a
// ready source is taken with a chance of at least one third and a burst on
// one never holds off the others. A source not taken keeps what it has.
// When none is ready the main task sleeps until one wakes it.
boost::asio::awaitable<LoopTurn> main_loop_select(LoopSources& sources);

enum class LoopExit : std::uint8_t {
  QuitKey,       // the loop set the shutdown signal
  ChannelEnded,  // the consumer task is gone
  GraceOver,     // the signal was set kShutdownGrace ago
};

boost::asio::awaitable<LoopExit> run_main_loop(LoopSources& sources, display::DriverDisplay& display,
                                               async::ShutdownSender& shutdown_tx);

// The news step: breaking news marks the stored alerts of its symbol with
// the first article's headline and time, or "Breaking news available".
void apply_news(display::DriverDisplay& display, const NewsContext& news);

}  // namespace quorvane::driver
