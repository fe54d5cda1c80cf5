#pragma once
// Tells a hung service from a quiet one on an open connection, and a
// service that takes nothing of what the client writes from a slow one.
//
// The layer under the WebSocket stream (read_ahead_stream.hpp) reports
// when it starts and stops waiting for the service's data and when a write
// to the service starts and ends. Silence counts only while the client
// waits for the service: once it has waited ConnectionTimes::ping_after
// with nothing arriving, the layer sends a ping; at dead_after the watch
// closes the socket, which ends every wait on it. A write that the service
// takes nothing of for write_limit closes it too. The connection body then
// asks stall() why its read failed.
//
// Why not Beast's own (stream_base::timeout with idle_timeout and
// keep_alive_pings): its timer ticks every half idle time whatever comes
// in, pings on every tick after which something was read, and gives up at
// the first tick after a ping with nothing read since, so a silent service
// is dropped anywhere from 15 to 30 s after its last frame. And it ticks on
// while the client reads nothing because the alert channel is full: a
// healthy service whose frames, pongs included, wait unread in the socket
// would be dropped, and what it had sent lost. It bounds no write either.
// Beast's basic_stream expiry ends an operation at its limit, so it cannot
// ping half-way and carry on.
//
// All of it runs on the connection's strand. The timer is armed for the
// earliest moment something may be due and looks again when it fires; a
// read that starts later than the one it was armed for costs no timer
// operation.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tools/quorvane-core/src/ws/connection_times.hpp"

namespace quorvane::ws {

namespace watch_detail {
struct State;
}

// Why the watch closed the connection.
enum class Stall : std::uint8_t {
  // Nothing came from the service for dead_after while the client waited.
  Silent,
  // The service took nothing of a write for write_limit.
  WriteStalled,
};

class ServiceWatch {
 public:
  struct Actions {
    // Sends a ping; its write is reported like any other.
    std::function<void()> ping;
    // Closes the socket, so that every wait on it ends.
    std::function<void()> close;
  };

  ServiceWatch(const boost::asio::any_io_executor& executor, const ConnectionTimes& times, Actions actions);
  ServiceWatch(const ServiceWatch&) = delete;
  ServiceWatch& operator=(const ServiceWatch&) = delete;

  // The client starts, or stops, waiting for the service's data.
  void read_started();
  void read_ended();
  // A write to the service starts, or ends.
  void write_started();
  void write_ended();

  // Why the watch closed the connection, once it has.
  std::optional<Stall> stall() const;

 private:
  // Shared with the timer's handler, which holds it weakly: a handler
  // already due when the connection goes must find nothing to act on.
  std::shared_ptr<watch_detail::State> state_;
};

}  // namespace quorvane::ws
