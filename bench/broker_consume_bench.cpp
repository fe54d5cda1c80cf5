// The program's broker consumer against the private RabbitMQ node of the
// tests:
//
//   tests/peers/rabbitmq_node start DIR && . DIR/env && build/bench/broker_consume_bench
//
// - BrokerConsume/AlertConsumer: broker::AlertConsumer made and run as the
//   consumer task on the program's worker count, prefetch 10, its alert
//   channel drained the way the main loop drains it, each evaluated alert
//   turned into a row; 100000 alerts (1.4 KB) per iteration.
// - BrokerConsume/Minimal: rabbitmq-c's blocking amqp_consume_message and
//   amqp_basic_ack, prefetch 10, nothing else, on a queue of the same kind.
//
// The consumer's queue drops a message 5 s after it arrived, so 100000 of
// them cannot all be loaded first: they would expire before the slower
// consumers got to them. Instead a publisher thread keeps a backlog of at
// most kBacklog messages ahead of the consumer (loaded before the timing
// starts, topped up while it runs), well within the time-to-live at either
// consumer's rate, and the queue never runs dry as long as the publisher
// outpaces the consumer. Both consumers are measured so, each with a fresh
// queue from the consumer's own set-up, published to directly through the
// default exchange; a lost message fails the iteration. A timed iteration
// covers what the consumer does from its connection to the last
// acknowledgement.
//
// Without the node's variables every benchmark is skipped with the reason.

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"
#include "agents/common/src/rabbitmq/rabbitmq_pool.hpp"
#include "agents/common/src/rabbitmq/topology.hpp"
#include "models/evaluated_alert.hpp"
#include "src/driver/runtime.hpp"
#include "src/driver/waker.hpp"
#include "tests/support/rabbitmq_node.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/async/task.hpp"
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using rabbitmq::bytes_of;

constexpr std::string_view kVhost = "quorvane-bench";
constexpr std::string_view kExchange = "palvorine.alerts.evaluated";
constexpr std::size_t kMessages = 100000;
constexpr std::uint16_t kPrefetch = 10;
// At 5000 a second, about the slowest either consumer has run on a busy
// machine, the last of 10000 waits 2 s: well inside the 5 s TTL.
constexpr std::size_t kBacklog = 10000;
constexpr std::size_t kPublishBatch = 100;
// Far beyond any iteration: only a message lost (expired or refused)
// leaves a consumer waiting this long.
constexpr auto kIterationLimit = 120s;

const testing::RabbitNode* node_or_skip(benchmark::State& state) {
  const testing::RabbitNode* node = testing::RabbitNode::find();
  if (node == nullptr) state.SkipWithError(testing::RabbitNode::missing_text().c_str());
  return node;
}

const std::string& alert_body() {
  static const std::string body = [] {
    std::ifstream file(QUORVANE_FIXTURES "/evaluated/hod_break.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }();
  return body;
}

// A blocking rabbitmq-c connection to the benchmarks' vhost, channel 1 open.
class BlockingConnection : public testing::BlockingSession {
 public:
  explicit BlockingConnection(const testing::RabbitNode& node) : BlockingSession(node.port(), kVhost) {}
};

// Runs `task` on `workers` and waits for its end; `task` reports failures
// by throwing.
void run(asio::thread_pool& workers, asio::awaitable<void> task) {
  asio::co_spawn(workers, std::move(task), asio::use_future).get();
}

// The consumer's queue "{exchange}.{base}" and its DLQ, as its set-up
// declares and binds them.
std::string set_up_queue(asio::thread_pool& workers, const testing::RabbitNode& node, const std::string& base) {
  std::string queue;
  run(workers, [&]() -> asio::awaitable<void> {
    auto pool = co_await rabbitmq::RabbitMQPool::create(rabbitmq::RabbitMQPoolConfig(node.url(kVhost), 1));
    if (!pool) throw std::runtime_error(pool.error().display());
    auto made = co_await rabbitmq::setup_fanout_consumer_queue(**pool, std::string(kExchange), base,
                                                               broker::consumer_queue_options());
    if (!made) throw std::runtime_error(made.error().display());
    queue = std::move(*made);
  }());
  return queue;
}

void delete_queue(const BlockingConnection& connection, const std::string& queue) {
  for (const std::string& name : {queue, queue + ".dlq"}) {
    amqp_queue_delete(connection.get(), 1, amqp_cstring_bytes(name.c_str()), 0, 0);
    connection.expect_reply("queue.delete");
  }
}

// Publishes kMessages alerts straight into `queue`, never more than
// kBacklog ahead of `consumed`.
class Publisher {
 public:
  Publisher(const testing::RabbitNode& node, std::string queue, const std::atomic<std::size_t>& consumed)
      : connection_(node), queue_(std::move(queue)), consumed_(consumed) {}

  // The first kBacklog, before the consumer starts.
  void preload() { publish_up_to(kBacklog); }

  void start() {
    thread_ = std::thread([this] {
      while (published_ < kMessages && !stop_.load()) {
        if (published_ - consumed_.load(std::memory_order_relaxed) + kPublishBatch > kBacklog) {
          std::this_thread::sleep_for(100us);
          continue;
        }
        publish_up_to(std::min(kMessages, published_ + kPublishBatch));
      }
    });
  }

  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  ~Publisher() { finish(); }

 private:
  void publish_up_to(std::size_t total) {
    for (; published_ < total; ++published_) {
      if (amqp_basic_publish(connection_.get(), 1, amqp_empty_bytes, bytes_of(queue_), 0, 0, nullptr,
                             bytes_of(alert_body())) != AMQP_STATUS_OK)
        throw std::runtime_error("publish");
    }
  }

  BlockingConnection connection_;
  std::string queue_;
  const std::atomic<std::size_t>& consumed_;
  std::size_t published_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The main loop's way with the alert channel: arm the waker, take one
// event, sleep on the waker only when the channel is empty; each evaluated
// alert becomes a row. Returns how many did.
asio::awaitable<std::size_t> drain(consumer::EventReceiver& events, std::atomic<std::size_t>& consumed) {
  driver::Waker waker(co_await asio::this_coro::executor);
  events.set_ready_callback(waker.remote());
  const auto give_up = std::chrono::steady_clock::now() + kIterationLimit;
  std::size_t rows = 0;
  while (rows < kMessages && std::chrono::steady_clock::now() < give_up) {
    waker.arm();
    auto next = events.try_receive();
    if (next.item) {
      if (auto* evaluated = std::get_if<consumer::ConsumerEvent::Evaluated>(&next.item->payload)) {
        const row::AlertRow row = convert::from_evaluated(evaluated->alert);
        benchmark::DoNotOptimize(row);
        consumed.store(++rows, std::memory_order_relaxed);
      } else if (std::holds_alternative<consumer::ConsumerEvent::Error>(next.item->payload)) {
        break;
      }
      continue;
    }
    if (next.status == async::TryReceived<consumer::ConsumerEvent>::Status::Ended) break;
    co_await waker.wait_until(std::chrono::steady_clock::now() + 1s);
  }
  events.set_ready_callback({});
  co_return rows;
}

asio::awaitable<void> run_consumer(std::unique_ptr<broker::AlertConsumer>& consumer, std::string url, std::string name,
                                   consumer::EventSender tx, async::ShutdownReceiver rx) {
  auto made =
      co_await broker::AlertConsumer::create(std::move(url), std::string(kExchange), std::move(name), kPrefetch);
  if (!made) throw std::runtime_error(made.error().report());
  consumer = std::move(*made);
  AppResult<void> ran = co_await consumer->run(std::move(tx), std::move(rx));
  if (!ran) throw std::runtime_error(ran.error().report());
}

std::string iteration_name(std::string_view kind, std::int64_t iteration) {
  return "bench-" + std::string(kind) + "-" + std::to_string(::getpid()) + "-" + std::to_string(iteration);
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kMessages));
}

void BrokerConsumeAlertConsumer(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  if (!EvaluatedAlert::from_json(alert_body()).ok()) {
    state.SkipWithError("the sample alert does not decode");
    return;
  }
  asio::thread_pool setup(1);
  const BlockingConnection cleanup(*node);
  std::int64_t iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The consumer's queue set-up takes over an idle queue of its first
    // name, so the queue it will consume from is there to be loaded.
    const std::string name = iteration_name("alert-consumer", iteration++);
    const std::string queue = set_up_queue(setup, *node, "quorvane-" + name);
    std::atomic<std::size_t> consumed{0};
    Publisher publisher(*node, queue, consumed);
    publisher.preload();
    auto workers = std::make_unique<asio::thread_pool>(driver::Runtime::default_worker_count());
    auto [tx, rx] = consumer::make_alert_channel();
    auto [stop, watch] = async::make_shutdown_signal();
    std::unique_ptr<broker::AlertConsumer> consumer;
    publisher.start();
    state.ResumeTiming();

    async::TaskHandle<void> task = async::spawn(workers->get_executor(), "consumer",
                                                run_consumer(consumer, node->url(kVhost), name, std::move(tx), watch));
    asio::io_context main_thread(1);
    auto rows = asio::co_spawn(main_thread, drain(rx, consumed), asio::use_future);
    main_thread.run();

    state.PauseTiming();
    publisher.finish();
    stop.send(true);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!task.finished() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
    // The binding maintenance task keeps the consumer's connection until
    // its workers go.
    workers.reset();
    delete_queue(cleanup, queue);
    if (rows.get() != kMessages) state.SkipWithError("alerts were lost");
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BrokerConsumeAlertConsumer)
    ->Name("BrokerConsume/AlertConsumer")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BrokerConsumeMinimal(benchmark::State& state) {
  const auto* node = node_or_skip(state);
  if (node == nullptr) return;
  asio::thread_pool setup(1);
  const BlockingConnection cleanup(*node);
  std::int64_t iteration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string queue = set_up_queue(setup, *node, "quorvane-" + iteration_name("minimal", iteration++));
    std::atomic<std::size_t> consumed{0};
    Publisher publisher(*node, queue, consumed);
    publisher.preload();
    publisher.start();
    state.ResumeTiming();

    {
      BlockingConnection consumer(*node);
      amqp_basic_qos(consumer.get(), 1, 0, kPrefetch, 0);
      consumer.expect_reply("basic.qos");
      amqp_basic_consume(consumer.get(), 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                         amqp_empty_table);
      consumer.expect_reply("basic.consume");
      // A lost message leaves the last wait without one.
      timeval limit{static_cast<time_t>(kIterationLimit.count()), 0};
      for (std::size_t i = 0; i < kMessages; ++i) {
        amqp_envelope_t envelope;
        amqp_maybe_release_buffers(consumer.get());
        if (amqp_consume_message(consumer.get(), &envelope, &limit, 0).reply_type != AMQP_RESPONSE_NORMAL) {
          state.SkipWithError("alerts were lost");
          break;
        }
        amqp_basic_ack(consumer.get(), 1, envelope.delivery_tag, 0);
        amqp_destroy_envelope(&envelope);
        consumed.store(i + 1, std::memory_order_relaxed);
      }
    }

    state.PauseTiming();
    publisher.finish();
    delete_queue(cleanup, queue);
    state.ResumeTiming();
  }
  report(state);
}
BENCHMARK(BrokerConsumeMinimal)
    ->Name("BrokerConsume/Minimal")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace quorvane
