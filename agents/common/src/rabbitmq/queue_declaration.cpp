// RabbitMQPool::declare_queue_with_ttl and RabbitMQPool::declare_queue_with_dlq:
// a queue whose dead messages go, through the default exchange, straight
// into its dead-letter queue (DLQ), and the DLQ itself. A queue that exists
// with other arguments (the broker refuses with PRECONDITION_FAILED and
// "inequivalent arg") is deleted, messages and all, and declared again: the
// migration.

#include <fmt/format.h>

#include <string_view>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

// These are the argument names the broker reads on a queue declaration. Their values and types
// must match from run to run, or a redeclare is refused as inequivalent.
constexpr std::string_view kDeadLetterExchange = "x-dead-letter-exchange";
constexpr std::string_view kDeadLetterRoutingKey = "x-dead-letter-routing-key";
constexpr std::string_view kMessageTtl = "x-message-ttl";
constexpr std::string_view kExpires = "x-expires";

// What the broker answers when a queue exists with other arguments.
bool is_inequivalent(const std::string& text) {
  // Both substrings must appear. Any other refusal is reported as an error instead of leading to
  // deletion.
  return text.find("PRECONDITION_FAILED") != std::string::npos && text.find("inequivalent arg") != std::string::npos;
}

// Milliseconds travel as signed 64-bit integers (type l).
std::int64_t milliseconds(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Every declaration of a queue here: not passive, durable, exclusive or
// auto-deleted.
QueueDeclare declaration(const std::string& name, const FieldTable& arguments) {
  QueueDeclare declare(name);
  declare.arguments = arguments;
  return declare;
}

// The queue and the DLQ use different format strings, so they are passed in and applied with
// fmt::runtime. The placeholders in each must match the arguments migrate() gives it.
struct MigrationTexts {
  std::string_view start;          // WARN, {} the name
  std::string_view no_channel;     // {} the CommonError
  std::string_view deleted;        // INFO, {} the name
  std::string_view delete_failed;  // {} the name, {} the client error
  // This one is logged with log::write as it is, so it must already hold its values.
  std::string recreated;           // INFO, already filled
  std::string_view recreate_failed;
};

// Deletes `name` and declares it again with `arguments`, both on one new
// channel.
asio::awaitable<CommonResult<void>> migrate(RabbitMQPool& pool, const std::string& name, const FieldTable& arguments,
                                            const MigrationTexts& texts) {
  log::warn(fmt::runtime(texts.start), name);
  // A PRECONDITION_FAILED refusal closes the channel it came on, so the delete and the redeclare
  // run on a fresh channel from create_channel().
  auto channel = co_await pool.create_channel();
  if (!channel) co_return rabbitmq_error(fmt::format(fmt::runtime(texts.no_channel), channel.error()));
  // Any messages in the queue are lost with it.
  auto deleted = co_await channel->queue_delete(QueueDelete(name));
  if (!deleted) co_return rabbitmq_error(fmt::format(fmt::runtime(texts.delete_failed), name, deleted.error().text));
  log::info(fmt::runtime(texts.deleted), name);
  auto declared = co_await channel->queue_declare(declaration(name, arguments));
  // If this fails, the queue stays deleted.
  if (!declared)
    co_return rabbitmq_error(fmt::format(fmt::runtime(texts.recreate_failed), name, declared.error().text));
  log::write(log::Level::Info, texts.recreated);
  co_return CommonResult<void>();
}

}  // namespace

// Everything in which the two public declarers differ, so that declare_queue_and_dlq serves both.
struct RabbitMQPool::QueuePlan {
  std::string queue;
  FieldTable queue_arguments;
  std::string declared_line;   // INFO
  std::string recreated_line;  // INFO, after a migration
  std::string dlq;
  FieldTable dlq_arguments;
  // Kept apart from dlq_arguments only for the log lines.
  std::uint64_t dlq_ttl = 0;
};

asio::awaitable<CommonResult<void>> RabbitMQPool::declare_queue_with_ttl(std::string queue, std::string dlq,
                                                                         std::uint64_t message_ttl,
                                                                         std::uint64_t dlq_ttl,
                                                                         std::optional<std::uint64_t> expires) {
  QueuePlan plan;
  plan.queue_arguments.long_string(std::string(kDeadLetterExchange), "")
      .long_string(std::string(kDeadLetterRoutingKey), dlq)
      .long_long(std::string(kMessageTtl), milliseconds(message_ttl));
  // x-expires goes on both queues only when given. For example, expires 600000 puts x-expires
  // 600000 on the queue and on its DLQ.
  if (expires) plan.queue_arguments.long_long(std::string(kExpires), milliseconds(*expires));
  // The DLQ's TTL is always set, even when it is 0.
  plan.dlq_arguments.long_long(std::string(kMessageTtl), milliseconds(dlq_ttl));
  if (expires) plan.dlq_arguments.long_long(std::string(kExpires), milliseconds(*expires));
  plan.declared_line = fmt::format("Declared queue: {} (message TTL: {}ms)", queue, message_ttl);
  plan.recreated_line = fmt::format("Recreated queue: {} with message TTL: {}ms", queue, message_ttl);
  plan.queue = std::move(queue);
  plan.dlq = std::move(dlq);
  plan.dlq_ttl = dlq_ttl;
  // plan stays in this coroutine's frame until the awaited call finishes, which its reference
  // parameter relies on.
  auto result = co_await declare_queue_and_dlq(plan);
  co_return result;
}

asio::awaitable<CommonResult<void>> RabbitMQPool::declare_queue_with_dlq(std::string queue, std::string dlq,
                                                                         std::uint64_t dlq_ttl) {
  QueuePlan plan;
  // No message TTL and no expiry on either queue. A queue declared earlier through
  // declare_queue_with_ttl therefore has other arguments and is migrated.
  plan.queue_arguments.long_string(std::string(kDeadLetterExchange), "")
      .long_string(std::string(kDeadLetterRoutingKey), dlq);
  plan.dlq_arguments.long_long(std::string(kMessageTtl), milliseconds(dlq_ttl));
  plan.declared_line = fmt::format("Declared queue: {}", queue);
  plan.recreated_line = fmt::format("Recreated queue: {} with updated arguments", queue);
  plan.queue = std::move(queue);
  plan.dlq = std::move(dlq);
  plan.dlq_ttl = dlq_ttl;
  auto result = co_await declare_queue_and_dlq(plan);
  co_return result;
}

asio::awaitable<CommonResult<void>> RabbitMQPool::declare_queue_and_dlq(const QueuePlan& plan) {
  {
    // This channel goes out of scope at the end of the block, before the DLQ's channel is created.
    auto channel = co_await get_channel();
    if (!channel) co_return fail(std::move(channel).error());
    auto declared = co_await channel->queue_declare(declaration(plan.queue, plan.queue_arguments));
    if (declared) {
      log::write(log::Level::Info, plan.declared_line);
    } else if (!is_inequivalent(declared.error().text)) {
      co_return rabbitmq_error(fmt::format("Failed to declare queue {}: {}", plan.queue, declared.error().text));
    } else {
      MigrationTexts texts{"Queue {} exists with different arguments, deleting and recreating...",
                           "Failed to create migration channel: {}",
                           "Deleted queue: {}",
                           "Failed to delete queue {} during migration: {}",
                           plan.recreated_line,
                           "Failed to recreate queue {}: {}"};
      auto migrated = co_await migrate(*this, plan.queue, plan.queue_arguments, texts);
      // A failed migration returns here, so the DLQ is not declared.
      if (!migrated) co_return migrated;
    }
  }

  // The DLQ always on a channel of its own from create_channel().
  auto channel = co_await create_channel();
  // Unlike the get_channel() failures above, which are passed on unchanged, this one is wrapped
  // with the CommonError in the text.
  if (!channel) co_return rabbitmq_error(fmt::format("Failed to create DLQ channel: {}", channel.error()));
  auto declared = co_await channel->queue_declare(declaration(plan.dlq, plan.dlq_arguments));
  if (declared) {
    log::info("Declared DLQ: {} (TTL: {}ms)", plan.dlq, plan.dlq_ttl);
    co_return CommonResult<void>();
  }
  // The same rule as for the queue: only an inequivalent refusal leads to migration.
  if (!is_inequivalent(declared.error().text))
    co_return rabbitmq_error(fmt::format("Failed to declare DLQ {}: {}", plan.dlq, declared.error().text));
  MigrationTexts texts{"DLQ {} exists with different arguments, deleting and recreating...",
                       "Failed to create migration channel for DLQ: {}",
                       "Deleted DLQ: {}",
                       "Failed to delete DLQ {} during migration: {}",
                       fmt::format("Recreated DLQ: {} with TTL: {}ms", plan.dlq, plan.dlq_ttl),
                       "Failed to recreate DLQ {}: {}"};
  auto migrated = co_await migrate(*this, plan.dlq, plan.dlq_arguments, texts);
  // The DLQ's migration result is the result of the whole call. The queue's steps above are not
  // undone when it fails.
  co_return migrated;
}

}  // namespace quorvane::rabbitmq
