/*
 * Implements the alert consumer that LoopConsumer drives. create opens a pool of one channel.
 * set_up chooses the queue once, stores it in queue_ and spawns binding maintenance.
 * connect_and_consume is one attempt: it starts consuming from queue_ and, when the broker says
 * the queue is missing, repairs the binding once and tries again. Once a stream is open it reports
 * Connected, then decodes each delivery and forwards it to the main loop. It acknowledges or
 * refuses deliveries according to the send status, until the stream fails or ends or shutdown is
 * set.
 */
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/topology.hpp"
#include "tools/quorvane-core/src/async/task.hpp"
#include "tools/quorvane-core/src/broker/delivery_step.hpp"

namespace quorvane::broker {

namespace asio = boost::asio;
using consumer::ConnectionFailure;
using consumer::ConnectionResult;
using consumer::ConnectionStop;
using consumer::ConsumerEvent;
using consumer::FailureKind;

namespace {

// The stop and abandoned lines share this one text.
constexpr std::string_view kStopLine = "Shutdown requested, stopping consumer";

// A failure to start consuming and a failed delivery stream are also
// reported to the main loop; a stream that ended is not.
constexpr consumer::ConsumerLoopTexts kLoopTexts{
    .stop_line = kStopLine,
    .abandoned_line = kStopLine,
    .failed = {log::Level::Error, "Failed to connect consumer: {}", true},
    .stream_failed = consumer::FailureLine{log::Level::Error, "Consumer error: {}", true},
    .stream_ended = consumer::FailureLine{log::Level::Warn, "Consumer stream ended"},
    .reconnect_line = "Reconnecting to RabbitMQ...",
};

// The broker refused to consume because the queue is gone (a broker
// restart drops it: it is not durable).
bool queue_missing(const CommonError& error) {
  // True only when the broker refused basic.consume with NotFound. Any other refusal or failure
  // leaves the first stream error to be returned unchanged.
  return rabbitmq::refused(error.broker_reply(), rabbitmq::ReplyCode::NotFound, rabbitmq::kBasicConsume);
}

}  // namespace

rabbitmq::FanoutQueueOptions consumer_queue_options() {
  rabbitmq::FanoutQueueOptions options;
  // These values are milliseconds: the queue and its DLQ expire after 120000 ms unused. DLQ
  // messages live 60000 ms, and queue messages live 5000 ms.
  options.expires = 120000;
  options.dlq_ttl = 60000;
  options.message_ttl = 5000;
  options.max_attempts = 10;
  return options;
}

AlertConsumer::AlertConsumer(std::string exchange, std::string consumer_name,
                             std::shared_ptr<rabbitmq::RabbitMQPool> pool, std::uint16_t prefetch,
                             AlertConsumerOptions options)
    : LoopConsumer(kLoopTexts, options.reconnect_pause),
      exchange_(std::move(exchange)),
      consumer_name_(std::move(consumer_name)),
      pool_(std::move(pool)),
      prefetch_(prefetch),
      options_(options) {}

asio::awaitable<AppResult<std::unique_ptr<AlertConsumer>>> AlertConsumer::create(std::string url, std::string exchange,
                                                                                 std::string consumer_name,
                                                                                 std::uint16_t prefetch,
                                                                                 AlertConsumerOptions options) {
  CommonResult<std::shared_ptr<rabbitmq::RabbitMQPool>> pool =
      co_await rabbitmq::RabbitMQPool::create(rabbitmq::RabbitMQPoolConfig(std::move(url), 1));
  if (!pool) co_return fail(to_app_error(pool.error()).context("Failed to create RabbitMQ pool"));
  // new rather than make_unique, because the constructor is private and only this member can reach
  // it.
  std::unique_ptr<AlertConsumer> made(
      new AlertConsumer(std::move(exchange), std::move(consumer_name), std::move(pool).value(), prefetch, options));
  co_return made;
}

// For example, consumer name "terminal" gives "quorvane-terminal".
std::string AlertConsumer::queue_name() const { return fmt::format("quorvane-{}", consumer_name_); }

asio::awaitable<AppResult<void>> AlertConsumer::set_up() {
  CommonResult<std::string> queue =
      co_await rabbitmq::setup_fanout_consumer_queue(*pool_, exchange_, queue_name(), consumer_queue_options());
  if (!queue) {
    // Logged as well as returned: the log is where a trader's support looks
    // first.
    log::error("Failed to setup fanout consumer queue: {}", queue.error());
    co_return fail(to_app_error(queue.error()).context("Failed to setup fanout consumer queue"));
  }
  // The selection can settle on a name other than queue_name(), so every later attempt and repair
  // uses this stored name.
  queue_ = std::move(queue).value();
  log::info("Consuming from queue: {}", queue_);
  co_await start_binding_maintenance(queue_);
  co_return AppResult<void>{};
}

asio::awaitable<void> AlertConsumer::start_binding_maintenance(std::string queue) {
  const auto executor = co_await asio::this_coro::executor;
  (void)async::spawn(executor, "binding-maintenance",
                     binding_maintenance_task(pool_, std::move(queue), exchange_, consumer_queue_options(),
                                              options_.maintenance_period));
  log::info("Started periodic binding maintenance task (every 5 minutes)");
}

asio::awaitable<CommonResult<rabbitmq::DeliveryStream>> AlertConsumer::start_consuming() {
  CommonResult<rabbitmq::DeliveryStream> stream =
      co_await rabbitmq::start_consuming(*pool_, queue_, queue_name(), prefetch_);
  // Returned directly on success, or on any failure other than a missing queue.
  if (stream || !queue_missing(stream.error())) co_return stream;
  // Repaired now rather than at the next maintenance check, up to five
  // minutes later: every alert published meanwhile would be lost.
  const CommonResult<void> repaired =
      co_await rabbitmq::verify_binding(*pool_, queue_, exchange_, consumer_queue_options());
  if (!repaired) {
    log::warn("Failed to verify binding {} -> {}: {}", queue_, exchange_, repaired.error());
    // The first consume error is returned, not the repair's, so the base reports the attempt as a
    // failed start.
    co_return stream;
  }
  // Only one retry; its result, success or failure, is returned as it is.
  CommonResult<rabbitmq::DeliveryStream> again =
      co_await rabbitmq::start_consuming(*pool_, queue_, queue_name(), prefetch_);
  co_return again;
}

asio::awaitable<ConnectionResult> AlertConsumer::connect_and_consume(consumer::EventSender& event_tx,
                                                                     async::ShutdownReceiver& shutdown_rx) {
  CommonResult<rabbitmq::DeliveryStream> stream = co_await start_consuming();
  // Checked before the stream's result, so a shutdown during the start stops the loop as
  // BeforeConnected even when the start failed.
  if (shutdown_rx.is_set()) co_return ConnectionStop::BeforeConnected;
  if (!stream) co_return fail(AppError(stream.error().display()));
  (void)co_await event_tx.send(ConsumerEvent::Connected{});
  log::info("Connected to RabbitMQ, consuming from {}", queue_);

  for (;;) {
    // The signal first: a delivery that is ready as well stays
    // unacknowledged and goes back to the queue.
    if (shutdown_rx.is_set()) break;
    rabbitmq::AmqpResult<std::optional<rabbitmq::Delivery>> next = co_await stream->next();
    // Checked again after the wait, so a delivery received as shutdown was set is left
    // unacknowledged.
    if (shutdown_rx.is_set()) break;
    // The failure kind picks the loop text: a failed stream is logged as an error and reported to
    // the main loop; an ended one is only logged as a warning.
    if (!next) co_return fail(ConnectionFailure(AppError(std::move(next).error().text), FailureKind::StreamFailed));
    if (!*next) co_return fail(ConnectionFailure(AppError("Consumer stream ended"), FailureKind::StreamEnded));

    const rabbitmq::Delivery& delivery = **next;
    Result<ConsumerEvent, Refusal> event = decode_delivery(delivery.body());
    if (!event) {
      log_refusal(event.error());
      (void)delivery.nack(false);
      continue;
    }
    const async::SendStatus sent = co_await event_tx.send(std::move(event).value());
    // Only an Ack settlement touches the delivery in this loop; any other status leaves it
    // unsettled here.
    if (settlement_after_send(sent) == Settlement::Ack) {
      const rabbitmq::AmqpResult<void> acked = delivery.ack();
      if (!acked) log::error("Failed to ack message: {}", acked.error().text);
    }
  }
  log::info("Shutdown signal received");
  // Letting the stream go returns its unacknowledged deliveries to the queue. Nothing is cancelled
  // or closed explicitly.
  stream->release();
  co_return ConnectionStop::WhileConnected;
}

}  // namespace quorvane::broker
