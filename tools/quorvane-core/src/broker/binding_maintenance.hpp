#pragma once
// The alert consumer's maintenance task: every 5 minutes, the first time
// at once, it binds the consumer's queue to its exchange again and repairs
// what the broker lost (rabbitmq::verify_binding). It watches no
// shutdown signal and nobody holds its handle: it runs, and keeps the pool
// alive, until the process ends.
//
//   async::spawn(executor, "binding-maintenance",
//                binding_maintenance_task(pool, queue, exchange, options, kBindingCheckPeriod));

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "agents/common/src/rabbitmq/fanout_queue_options.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

namespace quorvane::broker {

inline constexpr std::chrono::nanoseconds kBindingCheckPeriod = std::chrono::seconds(300);

// The instant of the check after the one due at `due` and begun at `now`:
// the next instant of the schedule (`due` + k x `period`) after `now`. A
// check that ran late is thus followed at once by one more when the next
// instant has passed meanwhile, and the ticks missed beyond that one are
// dropped, not made up in a burst.
std::chrono::steady_clock::time_point next_binding_check(std::chrono::steady_clock::time_point due,
                                                         std::chrono::steady_clock::time_point now,
                                                         std::chrono::nanoseconds period);

// Checks the binding of `queue` to `exchange` every `period` for ever; a
// failed check is logged at WARN and the next one comes on schedule.
// `queue_options` are the queue's set-up, for a repair.
boost::asio::awaitable<void> binding_maintenance_task(std::shared_ptr<rabbitmq::RabbitMQPool> pool, std::string queue,
                                                      std::string exchange, rabbitmq::FanoutQueueOptions queue_options,
                                                      std::chrono::nanoseconds period = kBindingCheckPeriod);

}  // namespace quorvane::broker
