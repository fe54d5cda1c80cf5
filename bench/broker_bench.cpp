// The broker client against the private RabbitMQ node of the tests:
//
//   tests/peers/rabbitmq_node start DIR && . DIR/env && build/bench/broker_bench
//
// - ChannelCycle/Pool: RabbitMQPool::get_channel and the release of the
//   channel, which is what every broker operation of the program costs on
//   top of its own request.
// - ChannelCycle/Blocking: rabbitmq-c's blocking channel.open and
//   channel.close on one connection: the yardstick.
// - ConsumeAck/Stream: 20000 preloaded evaluated alerts taken from a
//   delivery stream with prefetch 10, each acknowledged once taken.
// - ConsumeAck/Blocking: a minimal consumer on rabbitmq-c's blocking
//   amqp_consume_message and amqp_basic_ack, prefetch 10, on the same queue.
//
// Without the node's variables every benchmark is skipped with the reason.

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_client.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "tests/support/rabbitmq_node.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using rabbitmq::AmqpChannel;
using rabbitmq::AmqpResult;

constexpr std::string_view kVhost = "quorvane-bench";
constexpr int kCyclesPerIteration = 1000;
constexpr int kMessages = 20000;
constexpr std::uint16_t kPrefetch = 10;

const testing::RabbitNode* node_or_skip(benchmark::State& state) {
  const testing::RabbitNode* node = testing::RabbitNode::find();
  if (node == nullptr) state.SkipWithError(testing::RabbitNode::missing_text().c_str());
  return node;
}

// Runs `task` on `workers` and waits for its end; `task` reports failures
// by throwing.
void run(asio::thread_pool& workers, asio::awaitable<void> task) {
  asio::co_spawn(workers, std::move(task), asio::use_future).get();
}

std::string alert_body() {
  std::ifstream file(QUORVANE_FIXTURES "/evaluated/hod_break.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A blocking rabbitmq-c connection to the benchmarks' vhost, channel 1 open.
class BlockingConnection : public testing::BlockingSession {
 public:
  explicit BlockingConnection(const testing::RabbitNode& node) : BlockingSession(node.port(), kVhost) {}
};

std::shared_ptr<rabbitmq::RabbitMQPool> make_pool(asio::thread_pool& workers, const testing::RabbitNode& node) {
  std::shared_ptr<rabbitmq::RabbitMQPool> pool;
  run(workers, [&]() -> asio::awaitable<void> {
    auto made = co_await rabbitmq::RabbitMQPool::create(rabbitmq::RabbitMQPoolConfig(node.url(kVhost), 1));
    if (!made) throw std::runtime_error(made.error().display());
    pool = std::move(*made);
  }());
  return pool;
}

void ChannelCyclePool(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  asio::thread_pool workers(2);
  auto pool = make_pool(workers, *node);
  for (auto _ : state) {
    run(workers, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < kCyclesPerIteration; ++i) {
        auto channel = co_await pool->get_channel();
        if (!channel) throw std::runtime_error(channel.error().display());
      }
    }());
  }
  state.SetItemsProcessed(state.iterations() * kCyclesPerIteration);
}
BENCHMARK(ChannelCyclePool)->Name("ChannelCycle/Pool")->Unit(benchmark::kMillisecond)->UseRealTime();

void ChannelCycleBlocking(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  BlockingConnection connection(*node);
  for (auto _ : state) {
    for (int i = 0; i < kCyclesPerIteration; ++i) {
      amqp_channel_open(connection.get(), 2);
      connection.expect_reply("channel.open");
      amqp_channel_close(connection.get(), 2, AMQP_REPLY_SUCCESS);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCyclesPerIteration);
}
BENCHMARK(ChannelCycleBlocking)->Name("ChannelCycle/Blocking")->Unit(benchmark::kMillisecond)->UseRealTime();

// A queue of its own with kMessages alerts in it, outside the timing.
std::string preload(benchmark::State& state, const testing::RabbitNode& node, BlockingConnection& connection) {
  state.PauseTiming();
  const std::string queue = "bench." + std::to_string(::getpid());
  const std::string body = alert_body();
  amqp_queue_declare(connection.get(), 1, amqp_cstring_bytes(queue.c_str()), 0, 0, 0, 0, amqp_empty_table);
  connection.expect_reply("queue.declare");
  node.publish(kVhost, "", queue, std::vector<std::string>(kMessages, body));
  state.ResumeTiming();
  return queue;
}

void ConsumeAckStream(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  BlockingConnection setup(*node);
  asio::thread_pool workers(2);
  rabbitmq::AmqpClient client;
  for (auto _ : state) {
    const std::string queue = preload(state, *node, setup);
    run(workers, [&]() -> asio::awaitable<void> {
      auto connection = co_await client.connect(node->url(kVhost));
      if (!connection) throw std::runtime_error(connection.error().text);
      auto channel = co_await connection->open_channel();
      if (!channel) throw std::runtime_error(channel.error().text);
      auto qos = co_await channel->basic_qos(kPrefetch, false);
      if (!qos) throw std::runtime_error(qos.error().text);
      auto stream = co_await channel->basic_consume(rabbitmq::BasicConsume(queue));
      if (!stream) throw std::runtime_error(stream.error().text);
      for (int i = 0; i < kMessages; ++i) {
        auto delivery = co_await stream->next();
        if (!delivery || !*delivery) throw std::runtime_error("the stream ended");
        auto acked = (*delivery)->ack();
        if (!acked) throw std::runtime_error(acked.error().text);
      }
    }());
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(ConsumeAckStream)->Name("ConsumeAck/Stream")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void ConsumeAckBlocking(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  BlockingConnection setup(*node);
  for (auto _ : state) {
    const std::string queue = preload(state, *node, setup);
    BlockingConnection consumer(*node);
    amqp_basic_qos(consumer.get(), 1, 0, kPrefetch, 0);
    consumer.expect_reply("basic.qos");
    amqp_basic_consume(consumer.get(), 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                       amqp_empty_table);
    consumer.expect_reply("basic.consume");
    for (int i = 0; i < kMessages; ++i) {
      amqp_envelope_t envelope;
      amqp_maybe_release_buffers(consumer.get());
      if (amqp_consume_message(consumer.get(), &envelope, nullptr, 0).reply_type != AMQP_RESPONSE_NORMAL)
        throw std::runtime_error("consume");
      amqp_basic_ack(consumer.get(), 1, envelope.delivery_tag, 0);
      amqp_destroy_envelope(&envelope);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(ConsumeAckBlocking)->Name("ConsumeAck/Blocking")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace quorvane
