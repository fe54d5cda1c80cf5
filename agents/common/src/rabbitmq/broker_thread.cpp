#include "agents/common/src/rabbitmq/broker_thread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "agents/common/src/os_error.hpp"
#include "agents/common/src/panic.hpp"
#include "agents/common/src/rabbitmq/amqp_session.hpp"

namespace quorvane::rabbitmq {

struct BrokerThread::Shared {
  Shared() : event_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (event_fd < 0) throw std::runtime_error("eventfd: " + os_error_text(errno));
  }
  ~Shared() { ::close(event_fd); }

  void wake() const {
    const std::uint64_t one = 1;
    // Fails only when the counter is already huge: then it is ringing anyway.
    (void)!::write(event_fd, &one, sizeof(one));
  }

  void drain_wake() const {
    std::uint64_t count = 0;
    (void)!::read(event_fd, &count, sizeof(count));
  }

  std::deque<Job> take_jobs(bool& stopping) {
    std::deque<Job> jobs;
    std::lock_guard lock(mutex);
    jobs.swap(queue);
    stopping = stop;
    return jobs;
  }

  void mark_finished() {
    {
      std::lock_guard lock(mutex);
      finished = true;
    }
    finished_changed.notify_all();
  }

  bool wait_finished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return finished_changed.wait_for(lock, limit, [this] { return finished; });
  }

  const int event_fd;
  std::mutex mutex;
  std::deque<Job> queue;
  bool stop = false;
  bool finished = false;
  std::condition_variable finished_changed;
};

namespace {

constexpr std::string_view kThreadName = "rabbitmq";
// How long the last owner waits for the thread to end. A connect in
// progress can take the whole connect timeout; the thread then ends on its
// own.
constexpr std::chrono::milliseconds kJoinWait{2000};

void run_jobs(std::deque<BrokerThread::Job>& jobs, AmqpSession& session) {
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

void BrokerThread::run(const std::shared_ptr<Shared>& shared, const std::weak_ptr<BrokerThread>& owner) {
  panic::set_thread_name(kThreadName);
  AmqpSession session(owner, [weak = std::weak_ptr(shared)] {
    if (auto alive = weak.lock()) alive->wake();
  });
  for (;;) {
    bool stopping = false;
    auto jobs = shared->take_jobs(stopping);
    run_jobs(jobs, session);
    if (stopping) break;
    try {
      session.service();
    } catch (...) {
      panic::report_current_exception(kThreadName);
    }

    pollfd fds[2] = {{shared->event_fd, POLLIN, 0}, {session.socket_fd(), POLLIN, 0}};
    const int timeout = session.input_pending() ? 0 : session.wait_ms();
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) shared->drain_wake();
  }
  session.stop();
  // Whatever was posted meanwhile is answered by the stopped session.
  for (;;) {
    bool stopping = false;
    auto jobs = shared->take_jobs(stopping);
    if (jobs.empty()) break;
    run_jobs(jobs, session);
  }
  shared->mark_finished();
}

BrokerThread::BrokerThread() : shared_(std::make_shared<Shared>()) {}

std::shared_ptr<BrokerThread> BrokerThread::start() {
  std::shared_ptr<BrokerThread> thread(new BrokerThread());
  thread->thread_ = std::thread([shared = thread->shared_, owner = std::weak_ptr(thread)] { run(shared, owner); });
  return thread;
}

BrokerThread::~BrokerThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake();
  // The last owner may be let go on the thread itself (a job's value that
  // nobody waited for), or the thread may be stuck in a connect: it then
  // ends on its own, holding what it uses.
  if (thread_.get_id() != std::this_thread::get_id() && shared_->wait_finished(kJoinWait)) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void BrokerThread::post(Job job) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(job));
  }
  shared_->wake();
}

}  // namespace quorvane::rabbitmq
