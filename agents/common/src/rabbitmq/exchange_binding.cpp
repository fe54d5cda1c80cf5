// RabbitMQPool::declare_fanout_exchange and RabbitMQPool::bind_queue: the
// alerts exchange as a durable fanout exchange, and a consumer's queue
// bound to it (every queue bound gets every alert).

#include <fmt/format.h>

#include "agents/common/src/log.hpp"
#include "agents/common/src/rabbitmq/known_exchanges.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kFanout = "fanout";

}  // namespace

// Gets a pooled channel and declares the exchange as durable fanout. A failure to get a channel is
// passed on unchanged, while a failed declare is wrapped with the exchange's name.
asio::awaitable<CommonResult<void>> RabbitMQPool::declare_fanout_exchange(std::string exchange) {
  auto channel = co_await get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  ExchangeDeclare declare(exchange, std::string(kFanout));
  declare.durable = true;
  auto declared = co_await channel->exchange_declare(std::move(declare));
  if (!declared)
    co_return rabbitmq_error(fmt::format("Failed to declare fanout exchange {}: {}", exchange, declared.error().text));
  log::info("Declared fanout exchange: {}", exchange);
  co_return CommonResult<void>();
}

asio::awaitable<CommonResult<void>> RabbitMQPool::bind_queue(std::string queue, std::string exchange) {
  // The whitelist check comes first, so an unknown name is refused before any channel is asked for
  // or any exchange is declared.
  if (!is_known_exchange(exchange)) co_return rabbitmq_error(unknown_exchange_text(exchange));
  // The exchange is declared again on each bind, so binding does not depend on some other call
  // having declared it first.
  auto declared = co_await declare_fanout_exchange(exchange);
  if (!declared) co_return fail(std::move(declared).error());
  // A channel is asked for again because the one declare_fanout_exchange used is local to that
  // call.
  auto channel = co_await get_channel();
  if (!channel) co_return fail(std::move(channel).error());
  auto bound = co_await channel->queue_bind(QueueBind(queue, exchange));
  if (!bound)
    co_return rabbitmq_error(
        fmt::format("Failed to bind queue {} to exchange {}: {}", queue, exchange, bound.error().text));
  // This logs only once both the declare and the bind have succeeded.
  log::info("Bound queue {} to exchange {}", queue, exchange);
  co_return CommonResult<void>();
}

}  // namespace quorvane::rabbitmq
