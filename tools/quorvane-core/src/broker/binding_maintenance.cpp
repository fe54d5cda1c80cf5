/*
 * Runs a coroutine that wakes on a steady-clock schedule, asks rabbitmq::verify_binding to check
 * the queue's binding to the exchange, and logs a failure at WARN before waiting again.
 * next_binding_check keeps the schedule anchored to the first due instant rather than to when each
 * check finished.
 */
#include "tools/quorvane-core/src/broker/binding_maintenance.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/topology.hpp"

namespace quorvane::broker {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

Clock::time_point next_binding_check(Clock::time_point due, Clock::time_point now, std::chrono::nanoseconds period) {
  if (now < due) return due + period;
  // Worked example with due 0s, period 300s and now 350s: 350 + 300 - (350 % 300) = 600, the next
  // schedule instant after now.
  return now + period - (now - due) % period;
}

asio::awaitable<void> binding_maintenance_task(std::shared_ptr<rabbitmq::RabbitMQPool> pool, std::string queue,
                                               std::string exchange, rabbitmq::FanoutQueueOptions queue_options,
                                               std::chrono::nanoseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  Clock::time_point due = Clock::now();
  for (;;) {
    timer.expires_at(due);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    due = next_binding_check(due, Clock::now(), period);
    const CommonResult<void> verified = co_await rabbitmq::verify_binding(*pool, queue, exchange, queue_options);
    if (!verified) log::warn("Failed to verify binding {} -> {}: {}", queue, exchange, verified.error());
  }
}

}  // namespace quorvane::broker
