#pragma once
// The one thread that owns a broker connection. rabbitmq-c blocks and is
// not thread-safe, so everything that touches the library runs here, as
// jobs, in the order posted; the asynchronous side waits for a job's value
// without blocking (call()). Between jobs the thread sleeps on the
// connection's socket and on an eventfd that new jobs ring, and hands what
// the broker sends to whoever waits for it (see amqp_session.hpp).
//
//   auto outcome = co_await thread.call<AmqpResult<X>>([=](AmqpSession& session, Reply<AmqpResult<X>> reply) {
//     session.something(..., reply);
//   });
//
// A job owns copies of all it needs: its waiter may be gone when it runs.
// The thread ends when the last owner lets go: it closes the connection
// (waiting at most a second for the broker's answer), and jobs still
// queued then fail with "the broker client has stopped".

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "agents/common/src/rabbitmq/broker_call.hpp"

namespace quorvane::rabbitmq {

class AmqpSession;

class BrokerThread : public std::enable_shared_from_this<BrokerThread> {
 public:
  using Job = std::function<void(AmqpSession&)>;

  static std::shared_ptr<BrokerThread> start();
  BrokerThread(const BrokerThread&) = delete;
  BrokerThread& operator=(const BrokerThread&) = delete;
  ~BrokerThread();

  // Queues `job` from any thread, the broker thread included.
  void post(Job job);

  // Posts `work(session, reply)` and waits for the value it gives `reply`.
  template <class T, class Work>
  boost::asio::awaitable<CallOutcome<T>> call(Work work) {
    return await_call<T>([this, work = std::move(work)](Reply<T> reply) mutable {
      post([work, reply](AmqpSession& session) mutable { work(session, reply); });
    });
  }

 private:
  struct Shared;
  BrokerThread();
  static void run(const std::shared_ptr<Shared>& shared, const std::weak_ptr<BrokerThread>& owner);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace quorvane::rabbitmq
