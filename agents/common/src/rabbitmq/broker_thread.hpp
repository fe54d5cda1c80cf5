#pragma once
// The one thread that owns a broker connection. rabbitmq-c blocks and is
// not thread-safe, so everything that touches the library runs here, as
// jobs, in the order posted; the asynchronous side waits for a job's value
// without blocking (JobQueue::call). Between jobs the thread sleeps on the
// connection's socket and on an eventfd that new jobs ring, and hands what
// the broker sends to whoever waits for it (see amqp_session.hpp).
//
//   auto outcome = co_await jobs.call<AmqpResult<X>>([=](AmqpSession& session, const Reply<AmqpResult<X>>& reply) {
//     session.something(..., reply);
//   });
//
// A job owns copies of all it needs: its waiter may be gone when it runs.
//
// Ownership: the client and its connection handles own the thread
// (BrokerThread); channels, streams and deliveries only hold its job
// queue, so the last owner always lets go on a thread of its own, never on
// the broker thread, and waits there for the thread to end: nothing the
// thread does (completing a wait on an executor) outlives the owner. The
// thread ends by closing the connection (waiting a moment for the broker's
// answer, see amqp_session.cpp); jobs posted after that fail at once with
// "the broker client has stopped". A connect under way when the owner
// lets go is interrupted (connect_interrupt.hpp), so the owner does not
// wait for the connect timeout.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "agents/common/src/rabbitmq/broker_call.hpp"
#include "agents/common/src/rabbitmq/connect_interrupt.hpp"

namespace quorvane::rabbitmq {

class AmqpSession;

class JobQueue : public std::enable_shared_from_this<JobQueue> {
 public:
  using Job = std::function<void(AmqpSession&)>;

  JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;
  ~JobQueue();

  // Queues `job` from any thread, the broker thread included; drops it at
  // once when the thread has ended.
  void post(Job job);

  // Posts `work(session, reply)` and waits for the value it gives `reply`.
  template <class T, class Work>
  boost::asio::awaitable<CallOutcome<T>> call(Work work) {
    return await_call<T>([queue = shared_from_this(), work = std::move(work)](Reply<T> reply) mutable {
      queue->post([work, reply](AmqpSession& session) mutable { work(session, reply); });
    });
  }

  // Wakes the thread (new input to look at).
  void wake() const;

  // What the thread's connects watch; stopping the thread interrupts them.
  ConnectInterrupt& connect_interrupt() { return connect_interrupt_; }

 private:
  friend class BrokerThread;

  // The thread's side.
  int event_fd() const { return event_fd_; }
  void drain_wake() const;
  // Around the thread's sleep: true when it may sleep (nothing queued).
  // Posts ring the eventfd only while it sleeps.
  bool going_to_sleep();
  void woke_up() { sleeping_.store(false, std::memory_order_seq_cst); }
  std::deque<Job> take(bool& stopping);
  // After the last jobs: later ones are dropped at once.
  std::deque<Job> take_last();
  void finish();
  void stop();
  bool wait_finished(std::chrono::milliseconds limit);

  const int event_fd_;
  std::mutex mutex_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool closed_ = false;
  bool finished_ = false;
  std::condition_variable finished_changed_;
  std::atomic<bool> sleeping_{false};
  ConnectInterrupt connect_interrupt_;
};

class BrokerThread {
 public:
  static std::shared_ptr<BrokerThread> start();
  BrokerThread(const BrokerThread&) = delete;
  BrokerThread& operator=(const BrokerThread&) = delete;
  ~BrokerThread();

  JobQueue& jobs() const { return *jobs_; }

 private:
  BrokerThread();
  static void run(const std::shared_ptr<JobQueue>& jobs);

  std::shared_ptr<JobQueue> jobs_;
  std::thread thread_;
};

}  // namespace quorvane::rabbitmq
