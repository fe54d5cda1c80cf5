#include "agents/common/src/rabbitmq/broker_thread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "agents/common/src/os_error.hpp"
#include "agents/common/src/panic.hpp"
#include "agents/common/src/rabbitmq/amqp_session.hpp"

namespace quorvane::rabbitmq {

namespace {

constexpr std::string_view kThreadName = "rabbitmq";
// How long the last owner waits for the thread to end. A step that cannot
// be interrupted (a name lookup, the library's own TCP connect under TLS)
// can take the whole connect timeout; the thread then ends on its own.
constexpr std::chrono::milliseconds kJoinWait{2000};

void run_jobs(std::deque<JobQueue::Job>& jobs, AmqpSession& session) {
  for (auto& job : jobs) {
    try {
      job(session);
    } catch (...) {
      panic::report_current_exception(kThreadName);
    }
  }
  jobs.clear();
}

}  // namespace

// ---- JobQueue ----

JobQueue::JobQueue() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (event_fd_ < 0) throw std::runtime_error("eventfd: " + os_error_text(errno));
}

JobQueue::~JobQueue() { ::close(event_fd_); }

void JobQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      queue_.push_back(std::move(job));
      job = nullptr;
    }
  }
  // A dropped job lets go of its Reply here, outside the lock. A thread
  // that is awake looks at the queue before it sleeps (going_to_sleep).
  if (job) return;
  if (sleeping_.load(std::memory_order_seq_cst)) wake();
}

bool JobQueue::going_to_sleep() {
  sleeping_.store(true, std::memory_order_seq_cst);
  std::lock_guard lock(mutex_);
  return queue_.empty() && !stopping_;
}

void JobQueue::wake() const {
  const std::uint64_t one = 1;
  // Fails only when the counter is already huge: then it is ringing anyway.
  (void)!::write(event_fd_, &one, sizeof(one));
}

void JobQueue::drain_wake() const {
  std::uint64_t count = 0;
  (void)!::read(event_fd_, &count, sizeof(count));
}

std::deque<JobQueue::Job> JobQueue::take(bool& stopping) {
  std::deque<Job> jobs;
  std::lock_guard lock(mutex_);
  jobs.swap(queue_);
  stopping = stopping_;
  return jobs;
}

std::deque<JobQueue::Job> JobQueue::take_last() {
  std::deque<Job> jobs;
  std::lock_guard lock(mutex_);
  jobs.swap(queue_);
  if (jobs.empty()) closed_ = true;
  return jobs;
}

void JobQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  finished_changed_.notify_all();
}

void JobQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  connect_interrupt_.interrupt();
  wake();
}

bool JobQueue::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return finished_changed_.wait_for(lock, limit, [this] { return finished_; });
}

// ---- BrokerThread ----

void BrokerThread::run(const std::shared_ptr<JobQueue>& jobs) {
  panic::set_thread_name(kThreadName);
  {
    AmqpSession session(jobs);
    for (;;) {
      bool stopping = false;
      auto batch = jobs->take(stopping);
      run_jobs(batch, session);
      if (stopping) break;
      try {
        session.service();
      } catch (...) {
        panic::report_current_exception(kThreadName);
      }

      pollfd fds[2] = {{jobs->event_fd(), POLLIN, 0}, {session.socket_fd(), POLLIN, 0}};
      const bool may_sleep = jobs->going_to_sleep();
      const int timeout = session.input_pending() || !may_sleep ? 0 : session.wait_ms();
      const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
      jobs->woke_up();
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) jobs->drain_wake();
    }
    session.stop();
    // Whatever was posted meanwhile is answered by the stopped session.
    for (auto batch = jobs->take_last(); !batch.empty(); batch = jobs->take_last()) run_jobs(batch, session);
  }
  jobs->finish();
}

BrokerThread::BrokerThread() : jobs_(std::make_shared<JobQueue>()) {}

std::shared_ptr<BrokerThread> BrokerThread::start() {
  std::shared_ptr<BrokerThread> thread(new BrokerThread());
  thread->thread_ = std::thread([jobs = thread->jobs_] { run(jobs); });
  return thread;
}

BrokerThread::~BrokerThread() {
  jobs_->stop();
  if (jobs_->wait_finished(kJoinWait)) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

}  // namespace quorvane::rabbitmq
