/*
 * Declares and maintains the broker objects that the consumer needs, and starts the consumer; each
 * broker method runs on a channel from the pool. Exchanges are durable fanouts. Each queue
 * dead-letters through the default exchange into "{queue}.dlq", and a queue whose declaration is
 * refused as inequivalent is deleted and declared again on one fresh channel by migrate().
 * setup_fanout_consumer_queue() takes the first candidate queue that is missing or has no
 * consumer, declares it with its DLQ and binds it. verify_binding() rebinds later and repairs a
 * missing exchange or queue.
 */
#include "agents/common/src/rabbitmq/topology.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/known_exchanges.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kFanout = "fanout";

constexpr std::string_view kDeadLetterExchange = "x-dead-letter-exchange";
constexpr std::string_view kDeadLetterRoutingKey = "x-dead-letter-routing-key";
constexpr std::string_view kMessageTtl = "x-message-ttl";
constexpr std::string_view kExpires = "x-expires";

// The broker's reply texts, read (case-sensitive) only where its reply
// code leaves the question open.
constexpr std::string_view kInequivalentArgument = "inequivalent arg";
constexpr std::string_view kNoQueue = "no queue";
constexpr std::string_view kNoExchange = "no exchange";

bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// The broker's failure as ours: `text` in front, its reply kept.
Failure<CommonError> refusal_error(std::string text, const AmqpError& cause) {
  // The new text goes in front in place of the broker's text, while cause.reply keeps the code and
  // method, so callers can still test the error with refused().
  return rabbitmq_error(std::move(text), cause.reply);
}

// A queue named "alerts.q" gets "alerts.q.dlq".
std::string dlq_name(const std::string& queue) { return fmt::format("{}.dlq", queue); }

// A passive declaration: the queue as the broker has it, or NOT_FOUND;
// it creates nothing, and a refusal closes the channel.
asio::awaitable<AmqpResult<QueueDeclareOk>> check_queue(const AmqpChannel& channel, const std::string& queue) {
  QueueDeclare check(queue);
  // The broker reports the existing queue's counts or refuses with NOT_FOUND; after a refusal the
  // caller must not reuse the channel.
  check.passive = true;
  auto checked = co_await channel.queue_declare(std::move(check));
  co_return checked;
}

// The binding of a queue to a fanout exchange: no routing key, no arguments.
asio::awaitable<AmqpResult<void>> bind_to_exchange(const AmqpChannel& channel, const std::string& queue,
                                                   const std::string& exchange) {
  auto bound = co_await channel.queue_bind(QueueBind(queue, exchange));
  co_return bound;
}

// ---- queues and their DLQs ----

// What the broker answers when a queue exists with other arguments (or
// other flags, such as durable).
bool is_inequivalent(const AmqpError& error) {
  // The reply code alone does not say that an argument differs, so the text is checked too; only
  // when both match does the caller delete the queue.
  return refused(error.reply, ReplyCode::PreconditionFailed, kQueueDeclare) &&
         mentions(error.text, kInequivalentArgument);
}

// Milliseconds travel as signed 64-bit integers (type l).
std::int64_t milliseconds(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Every declaration of a queue here: not passive, durable, exclusive or
// auto-deleted.
QueueDeclare declaration(const std::string& name, const FieldTable& arguments) {
  // Only the name and the arguments are set; every other field keeps QueueDeclare's defaults.
  QueueDeclare declare(name);
  declare.arguments = arguments;
  return declare;
}

struct MigrationTexts {
  std::string_view start;          // WARN, {} the name
  std::string_view no_channel;     // {} the CommonError
  std::string_view deleted;        // INFO, {} the name
  std::string_view delete_failed;  // {} the name, {} the client error
  std::string recreated;           // INFO, already filled
  std::string_view recreate_failed;
};

// Deletes `name` and declares it again with `arguments`, both on one new
// channel.
asio::awaitable<CommonResult<void>> migrate(RabbitMQPool& pool, const std::string& name, const FieldTable& arguments,
                                            const MigrationTexts& texts) {
  // These are runtime format strings, so a placeholder count that does not match the arguments
  // surfaces as a fmt error at run time, not at compile time.
  log::warn(fmt::runtime(texts.start), name);
  // The broker closed the channel that saw the inequivalent refusal, so the migration needs a new
  // channel; the delete and the declare then share it.
  auto channel = co_await pool.create_channel();
  if (!channel) co_return rabbitmq_error(fmt::format(fmt::runtime(texts.no_channel), channel.error()));
  // Deleting the queue drops its messages with it.
  auto deleted = co_await channel->queue_delete(QueueDelete(name));
  if (!deleted)
    co_return refusal_error(fmt::format(fmt::runtime(texts.delete_failed), name, deleted.error().text),
                            deleted.error());
  log::info(fmt::runtime(texts.deleted), name);
  auto declared = co_await channel->queue_declare(declaration(name, arguments));
  if (!declared)
    co_return refusal_error(fmt::format(fmt::runtime(texts.recreate_failed), name, declared.error().text),
                            declared.error());
  // The text is already formatted, so it is written as it is rather than used as a format string.
  log::write(log::Level::Info, texts.recreated);
  co_return CommonResult<void>();
}

struct QueuePlan {
  std::string queue;
  FieldTable queue_arguments;
  std::string declared_line;   // INFO
  std::string recreated_line;  // INFO, after a migration
  std::string dlq;
  FieldTable dlq_arguments;
  // Used only in log lines.
  std::uint64_t dlq_ttl = 0;
};

asio::awaitable<CommonResult<void>> declare_queue_and_dlq(RabbitMQPool& pool, const QueuePlan& plan) {
  {
    // This block is scoped so that the queue's channel is released before the DLQ's channel is
    // opened.
    auto channel = co_await pool.get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    auto declared = co_await channel->queue_declare(declaration(plan.queue, plan.queue_arguments));
    if (declared) {
      log::write(log::Level::Info, plan.declared_line);
    } else if (!is_inequivalent(declared.error())) {
      co_return refusal_error(fmt::format("Failed to declare queue {}: {}", plan.queue, declared.error().text),
                              declared.error());
    } else {
      MigrationTexts texts{"Queue {} exists with different arguments, deleting and recreating...",
                           "Failed to create migration channel: {}",
                           "Deleted queue: {}",
                           "Failed to delete queue {} during migration: {}",
                           plan.recreated_line,
                           "Failed to recreate queue {}: {}"};
      auto migrated = co_await migrate(pool, plan.queue, plan.queue_arguments, texts);
      // A failed migration ends here, and the DLQ is not declared.
      if (!migrated) co_return migrated;
    }
  }

  // The DLQ always on a channel of its own from create_channel().
  auto channel = co_await pool.create_channel();
  if (!channel) co_return rabbitmq_error(fmt::format("Failed to create DLQ channel: {}", channel.error()));
  auto declared = co_await channel->queue_declare(declaration(plan.dlq, plan.dlq_arguments));
  if (declared) {
    log::info("Declared DLQ: {} (TTL: {}ms)", plan.dlq, plan.dlq_ttl);
    co_return CommonResult<void>();
  }
  // The same rule as for the queue: only an inequivalent refusal leads to migrating the DLQ.
  if (!is_inequivalent(declared.error()))
    co_return refusal_error(fmt::format("Failed to declare DLQ {}: {}", plan.dlq, declared.error().text),
                            declared.error());
  MigrationTexts texts{"DLQ {} exists with different arguments, deleting and recreating...",
                       "Failed to create migration channel for DLQ: {}",
                       "Deleted DLQ: {}",
                       "Failed to delete DLQ {} during migration: {}",
                       fmt::format("Recreated DLQ: {} with TTL: {}ms", plan.dlq, plan.dlq_ttl),
                       "Failed to recreate DLQ {}: {}"};
  auto migrated = co_await migrate(pool, plan.dlq, plan.dlq_arguments, texts);
  co_return migrated;
}

// ---- the consumer's queue ----

// The base name, then "{base}-1", "{base}-2", ...
std::string candidate_name(const std::string& base, std::uint32_t index) {
  // Index 0 gives "base", and index 2 gives "base-2".
  return index == 0 ? base : fmt::format("{}-{}", base, index);
}

}  // namespace

// ---- the exchange and the binding ----

asio::awaitable<CommonResult<void>> declare_fanout_exchange(RabbitMQPool& pool, std::string exchange) {
  auto channel = co_await pool.get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  ExchangeDeclare declare(exchange, std::string(kFanout));
  // A durable exchange survives a broker restart.
  declare.durable = true;
  auto declared = co_await channel->exchange_declare(std::move(declare));
  if (!declared)
    co_return refusal_error(fmt::format("Failed to declare fanout exchange {}: {}", exchange, declared.error().text),
                            declared.error());
  log::info("Declared fanout exchange: {}", exchange);
  co_return CommonResult<void>();
}

asio::awaitable<CommonResult<void>> bind_queue(RabbitMQPool& pool, std::string queue, std::string exchange) {
  // Unknown exchange names are rejected before anything is sent to the broker.
  if (!is_known_exchange(exchange)) co_return rabbitmq_error(unknown_exchange_text(exchange));
  // Declaring an existing exchange with the same type and durability changes nothing, so the
  // exchange is made sure of on every bind.
  auto declared = co_await declare_fanout_exchange(pool, exchange);
  if (!declared) co_return fail(std::move(declared).error());
  auto channel = co_await pool.get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  auto bound = co_await bind_to_exchange(*channel, queue, exchange);
  if (!bound)
    co_return refusal_error(
        fmt::format("Failed to bind queue {} to exchange {}: {}", queue, exchange, bound.error().text), bound.error());
  log::info("Bound queue {} to exchange {}", queue, exchange);
  co_return CommonResult<void>();
}

// ---- queues and their DLQs ----

asio::awaitable<CommonResult<void>> declare_queue_with_ttl(RabbitMQPool& pool, std::string queue, std::string dlq,
                                                           std::uint64_t message_ttl, std::uint64_t dlq_ttl,
                                                           std::optional<std::uint64_t> expires) {
  QueuePlan plan;
  // An empty dead-letter exchange names the default exchange, which routes by queue name, so with
  // routing key `dlq` dead messages land straight in the DLQ.
  plan.queue_arguments.long_string(std::string(kDeadLetterExchange), "")
      .long_string(std::string(kDeadLetterRoutingKey), dlq)
      .long_long(std::string(kMessageTtl), milliseconds(message_ttl));
  // The same expiry goes on both the queue and the DLQ, so an unused pair disappears together.
  if (expires) plan.queue_arguments.long_long(std::string(kExpires), milliseconds(*expires));
  // For example, a dlq_ttl of 60000 keeps dead messages in the DLQ for 60 seconds.
  plan.dlq_arguments.long_long(std::string(kMessageTtl), milliseconds(dlq_ttl));
  if (expires) plan.dlq_arguments.long_long(std::string(kExpires), milliseconds(*expires));
  plan.declared_line = fmt::format("Declared queue: {} (message TTL: {}ms)", queue, message_ttl);
  plan.recreated_line = fmt::format("Recreated queue: {} with message TTL: {}ms", queue, message_ttl);
  plan.queue = std::move(queue);
  plan.dlq = std::move(dlq);
  plan.dlq_ttl = dlq_ttl;
  auto result = co_await declare_queue_and_dlq(pool, plan);
  co_return result;
}

asio::awaitable<CommonResult<void>> declare_queue_with_dlq(RabbitMQPool& pool, std::string queue, std::string dlq,
                                                           std::uint64_t dlq_ttl) {
  // Unlike declare_queue_with_ttl, neither queue gets an expiry, and the main queue gets no
  // message TTL.
  QueuePlan plan;
  plan.queue_arguments.long_string(std::string(kDeadLetterExchange), "")
      .long_string(std::string(kDeadLetterRoutingKey), dlq);
  plan.dlq_arguments.long_long(std::string(kMessageTtl), milliseconds(dlq_ttl));
  plan.declared_line = fmt::format("Declared queue: {}", queue);
  plan.recreated_line = fmt::format("Recreated queue: {} with updated arguments", queue);
  plan.queue = std::move(queue);
  plan.dlq = std::move(dlq);
  plan.dlq_ttl = dlq_ttl;
  auto result = co_await declare_queue_and_dlq(pool, plan);
  co_return result;
}

// ---- the consumer's queue ----

asio::awaitable<CommonResult<std::string>> setup_fanout_consumer_queue(RabbitMQPool& pool, std::string exchange,
                                                                       std::string base_queue,
                                                                       FanoutQueueOptions options) {
  auto declared = co_await declare_fanout_exchange(pool, exchange);
  if (!declared) co_return fail(std::move(declared).error());

  // With max_attempts set to 0, the loop never runs and the error below is returned.
  for (std::uint32_t index = 0; index < options.max_attempts; ++index) {
    const std::string candidate = candidate_name(base_queue, index);
    // Exchange "ex" and base "b" at index 1 give the queue "ex.b-1".
    std::string queue = fmt::format("{}.{}", exchange, candidate);

    bool exists = false;
    {
      // The check's channel serves the check alone: a refusal closes it.
      auto channel = co_await pool.get_channel();
      if (!channel) co_return fail(std::move(channel).error());
      auto checked = co_await check_queue(*channel, queue);
      if (checked) {
        // A queue that already has a consumer is skipped; `continue` leaves the block, which
        // releases the check's channel.
        if (checked->consumer_count > 0) {
          log::debug("Queue '{}' has {} active consumers, trying next", queue, checked->consumer_count);
          continue;
        }
        log::info("Found available queue '{}' (exists, {} consumers) - ensuring queue/DLQ config is current", queue,
                  checked->consumer_count);
        // An existing queue is still declared below, so its arguments are brought up to date and
        // it is migrated if they differ.
        exists = true;
      } else if (!refused(checked.error().reply, ReplyCode::NotFound, kQueueDeclare)) {
        co_return refusal_error(fmt::format("Failed to check queue '{}': {}", queue, checked.error().text),
                                checked.error());
      }
    }

    auto queue_declared = co_await declare_queue_with_ttl(pool, queue, dlq_name(queue), options.message_ttl,
                                                          options.dlq_ttl, options.expires);
    if (!queue_declared) co_return fail(std::move(queue_declared).error());
    auto bound = co_await bind_queue(pool, queue, exchange);
    if (!bound) co_return fail(std::move(bound).error());
    // Logged only for a queue that did not exist before.
    if (!exists)
      log::info("Created new queue '{}' for consumer '{}' (message TTL: {}ms)", queue, candidate, options.message_ttl);
    co_return queue;
  }
  co_return rabbitmq_error(
      fmt::format("Could not find available queue after {} attempts (base: {})", options.max_attempts, base_queue));
}

// ---- the binding's upkeep ----
//
// Only a not-found refusal of the binding leads to a repair. Two repairs go
// beyond what the refusal says:
// - A lost queue is declared again as the consumer's set-up declared it
//   (message TTL, expiry, dead-lettering), not with dead-lettering alone:
//   without its expiry a repaired queue would outlive the program and
//   collect every alert for ever.
// - RabbitMQ checks the exchange before the queue, so when both are gone
//   it names only the exchange. After re-creating the exchange the queue is
//   checked too, or the second binding would fail and the queue stay lost
//   until the next check.

asio::awaitable<CommonResult<void>> verify_binding(RabbitMQPool& pool, std::string queue, std::string exchange,
                                                   FanoutQueueOptions queue_options) {
  std::optional<AmqpError> refusal;
  {
    auto channel = co_await pool.get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    auto bound = co_await bind_to_exchange(*channel, queue, exchange);
    if (bound) {
      log::debug("Verified binding: queue {} -> exchange {}", queue, exchange);
      co_return CommonResult<void>();
    }
    refusal.emplace(std::move(bound).error());
  }
  // Only a not-found refusal of queue.bind is repaired; any other refusal is returned as it is.
  if (!refused(refusal->reply, ReplyCode::NotFound, kQueueBind))
    co_return refusal_error(fmt::format("Failed to bind queue {} to exchange {}: {}", queue, exchange, refusal->text),
                            *refusal);

  const bool queue_named = mentions(refusal->text, kNoQueue);
  const bool exchange_named = mentions(refusal->text, kNoExchange);
  // Trace: a text that names only the queue gives exchange false and queue true; one that names
  // only the exchange gives exchange true with the queue still undecided; a text that names both,
  // or neither, gives both true.
  const bool recreate_exchange = !queue_named || exchange_named;
  bool recreate_queue = !exchange_named || queue_named;

  if (recreate_exchange) {
    log::info("Exchange {} not found, re-creating", exchange);
    auto declared = co_await declare_fanout_exchange(pool, exchange);
    if (!declared) co_return fail(std::move(declared).error());
  }
  // When only the exchange was named, the queue is probed passively, and only a NOT_FOUND answer
  // leads to re-creating it; any other failure of the check leaves the queue as it is and lets the
  // final bind report.
  if (!recreate_queue) {
    auto channel = co_await pool.get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    auto checked = co_await check_queue(*channel, queue);
    recreate_queue = !checked && refused(checked.error().reply, ReplyCode::NotFound, kQueueDeclare);
  }
  if (recreate_queue) {
    log::info("Queue {} not found, re-creating with DLQ", queue);
    // The queue is declared with the set-up's options, including its expiry, so a repaired queue
    // still expires.
    auto declared = co_await declare_queue_with_ttl(pool, queue, dlq_name(queue), queue_options.message_ttl,
                                                    queue_options.dlq_ttl, queue_options.expires);
    if (!declared) co_return fail(std::move(declared).error());
  }

  // A new channel is needed because the refusal of the first bind closed that channel.
  auto channel = co_await pool.get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  auto bound = co_await bind_to_exchange(*channel, queue, exchange);
  if (!bound)
    co_return refusal_error(fmt::format("Failed to bind queue {} to exchange {} after re-creating: {}", queue, exchange,
                                        bound.error().text),
                            bound.error());
  log::info("Re-established binding: queue {} -> exchange {}", queue, exchange);
  co_return CommonResult<void>();
}

// ---- the consumer ----

asio::awaitable<CommonResult<DeliveryStream>> start_consuming(RabbitMQPool& pool, std::string queue,
                                                              std::string consumer_tag, std::uint16_t prefetch) {
  auto channel = co_await pool.create_channel();
  if (!channel) co_return fail(std::move(channel).error());
  // The prefetch caps unacknowledged deliveries on this consumer's channel; 0 means no limit.
  auto qos = co_await channel->basic_qos(prefetch, false);
  if (!qos) co_return refusal_error(fmt::format("Failed to set QoS: {}", qos.error().text), qos.error());
  BasicConsume consume(queue);
  consume.consumer_tag = std::move(consumer_tag);
  auto stream = co_await channel->basic_consume(std::move(consume));
  if (!stream)
    co_return refusal_error(fmt::format("Failed to start consuming: {}", stream.error().text), stream.error());
  log::info("Started consuming from queue: {} (prefetch: {})", queue, prefetch);
  co_return std::move(*stream);
}

}  // namespace quorvane::rabbitmq
