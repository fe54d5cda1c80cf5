#pragma once
// The broker's alert consumer. Its task sets up a queue of its own on the
// evaluated-alerts exchange once, starts the binding maintenance task
// beside it, and then consumes: each delivery is decoded, handed to the
// main loop and then acknowledged, or refused without requeue when it does
// not decode or the table would refuse it (the broker dead-letters it). After a failure of the
// connection, the channel or the delivery stream it reports it, pauses and
// consumes again from the same queue, until the shutdown signal stops it.
// Only a failed queue set-up ends it for good.
//
//   AppResult<std::unique_ptr<AlertConsumer>> made =
//       co_await AlertConsumer::create(url, "palvorine.alerts.evaluated", "terminal", 10);
//   ... (*made)->run(std::move(event_tx), std::move(shutdown_rx)) as the consumer task ...
//
// At shutdown the consumer neither cancels nor closes anything of its own
// accord: it lets its delivery stream go (deliveries not yet acknowledged
// go back to the queue), and the broker connection stays open while the
// maintenance task holds the pool, until the process ends.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "agents/common/src/app_error.hpp"
#include "agents/common/src/rabbitmq/delivery_stream.hpp"
#include "agents/common/src/rabbitmq/fanout_queue_options.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/broker/binding_maintenance.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"

namespace quorvane::broker {

// The consumer queue's set-up: expiry 120000 ms (queue and DLQ), DLQ
// message TTL 60000 ms, queue message TTL 5000 ms, ten candidate names.
rabbitmq::FanoutQueueOptions consumer_queue_options();

struct AlertConsumerOptions {
  // The pause between a failed attempt and the next.
  std::chrono::nanoseconds reconnect_pause = consumer::kReconnectPause;
  // How often the maintenance task checks the binding (tests shorten it).
  std::chrono::nanoseconds maintenance_period = kBindingCheckPeriod;
};

class AlertConsumer final : public consumer::LoopConsumer {
 public:
  // Connects to the broker with a pool of one channel; nothing is declared
  // yet. Fails with "Failed to create RabbitMQ pool" over the broker's
  // error; nothing is retried.
  static boost::asio::awaitable<AppResult<std::unique_ptr<AlertConsumer>>> create(std::string url, std::string exchange,
                                                                                  std::string consumer_name,
                                                                                  std::uint16_t prefetch,
                                                                                  AlertConsumerOptions options = {});

  // The base queue name "quorvane-{consumer name}": the first candidate of
  // the queue selection and the consumer tag.
  std::string queue_name() const;

  // Spawns the maintenance task for `queue` on the calling coroutine's
  // executor, detached, and logs that it started.
  boost::asio::awaitable<void> start_binding_maintenance(std::string queue);

  const std::shared_ptr<rabbitmq::RabbitMQPool>& pool() const { return pool_; }

  // One attempt: start consuming from the queue the set-up chose, then
  // receive until the stream fails or ends or the shutdown signal stops
  // it.
  boost::asio::awaitable<consumer::ConnectionResult> connect_and_consume(consumer::EventSender& event_tx,
                                                                         async::ShutdownReceiver& shutdown_rx) override;

 private:
  AlertConsumer(std::string exchange, std::string consumer_name, std::shared_ptr<rabbitmq::RabbitMQPool> pool,
                std::uint16_t prefetch, AlertConsumerOptions options);

  // The queue selection and the maintenance task's start, once. Fails with
  // "Failed to setup fanout consumer queue" over the selection's error.
  boost::asio::awaitable<AppResult<void>> set_up() override;

  // start_consuming, with the binding repaired first when the queue turns
  // out to be gone.
  boost::asio::awaitable<CommonResult<rabbitmq::DeliveryStream>> start_consuming();

  std::string exchange_;
  std::string consumer_name_;
  std::shared_ptr<rabbitmq::RabbitMQPool> pool_;
  std::uint16_t prefetch_;
  AlertConsumerOptions options_;
  // The queue consumed, chosen by the set-up and kept for the whole run.
  std::string queue_;
};

}  // namespace quorvane::broker
