#include "tools/quorvane-core/src/async/lookup_service.hpp"

#include <boost/asio/any_completion_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>

#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvane::async {

namespace asio = boost::asio;

boost::asio::execution_context::id LookupService::id;

namespace {

using Executor = asio::any_io_executor;

// What a waiting caller lends the service. It goes (run or destroyed) only
// on the caller's executor or at the service's shutdown, never on a
// lookup's thread, where destroying it could race with the context's own
// teardown.
struct Held {
  LookupService::Handler handler;
  // Where the answer is posted.
  std::optional<Executor> executor;
  // Counts as work of the context while the caller waits, as Asio's own
  // operations do.
  std::optional<Executor> work;

  Held() = default;
  Held(Held&& other) noexcept : executor(std::move(other.executor)), work(std::move(other.work)) {
    // Swapped: any_completion_handler's move assignment is unusable in this
    // Boost.
    handler.swap(other.handler);
    other.executor.reset();
    other.work.reset();
  }
};

struct Pending {
  // Both behind the gate's mutex.
  Held held;
  // The first of the lookup's answer and a cancellation.
  std::optional<LookupAnswer> answer;
};

LookupAnswer aborted() {
  LookupAnswer answer;
  answer.error = asio::error::operation_aborted;
  return answer;
}

}  // namespace

struct LookupService::Gate {
  std::mutex mutex;
  // Set at the shutdown: nothing is posted to the context after it.
  bool closed = false;
  // The lookups whose callers still wait.
  std::set<std::shared_ptr<Pending>> waiting;
};

namespace {

using Gate = LookupService::Gate;

// On the caller's executor: the caller gets the answer, if it still waits.
// The handler then runs on its own associated executor, which for a
// coroutine is the same one, at once.
void deliver(const std::shared_ptr<Gate>& gate, const std::weak_ptr<Pending>& weak) {
  const std::shared_ptr<Pending> pending = weak.lock();
  if (!pending) return;
  std::optional<Held> held;
  LookupAnswer answer;
  {
    const std::lock_guard lock(gate->mutex);
    if (gate->closed || !pending->held.handler || !pending->answer) return;
    held.emplace(std::move(pending->held));
    answer = std::move(*pending->answer);
    gate->waiting.erase(pending);
  }
  const asio::any_completion_executor handler_executor = asio::get_associated_executor(held->handler, *held->executor);
  asio::dispatch(handler_executor, [held = std::move(held), answer = std::move(answer)]() mutable {
    held->handler.get_cancellation_slot().clear();
    std::move(held->handler)(std::move(answer));
  });
}

// From any thread; the first answer wins.
void settle(const std::shared_ptr<Gate>& gate, const std::shared_ptr<Pending>& pending, LookupAnswer answer) {
  const std::lock_guard lock(gate->mutex);
  if (gate->closed || !pending->held.handler || pending->answer) return;
  pending->answer = std::move(answer);
  // Posted under the lock, so the shutdown (which closes the gate first)
  // cannot come in between. What is posted owns nothing of the caller's:
  // a context already past its strands' shutdown destroys it unrun, on
  // this thread.
  asio::post(*pending->held.executor, [gate, weak = std::weak_ptr<Pending>(pending)] { deliver(gate, weak); });
}

}  // namespace

LookupService::LookupService(asio::execution_context& context)
    : asio::execution_context::service(context), gate_(std::make_shared<Gate>()) {}

LookupService::~LookupService() = default;

void LookupService::start(const asio::any_io_executor& executor, LookupRequest request, Handler handler) {
  auto pending = std::make_shared<Pending>();
  pending->held.executor.emplace(executor);
  pending->held.work.emplace(asio::prefer(executor, asio::execution::outstanding_work.tracked));
  asio::cancellation_slot slot = handler.get_cancellation_slot();
  pending->held.handler.swap(handler);
  {
    const std::lock_guard lock(gate_->mutex);
    if (gate_->closed) return;
    gate_->waiting.insert(pending);
  }
  if (slot.is_connected()) {
    slot.assign([gate = gate_, weak = std::weak_ptr<Pending>(pending)](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) return;
      if (const std::shared_ptr<Pending> cancelled = weak.lock()) settle(gate, cancelled, aborted());
    });
  }
  try {
    std::thread([gate = gate_, pending, request = std::move(request)] {
      settle(gate, pending, look_up_blocking(request));
    }).detach();
  } catch (const std::system_error& failure) {
    LookupAnswer refused;
    refused.error = failure.code();
    settle(gate_, pending, std::move(refused));
  }
}

void LookupService::shutdown() {
  std::vector<Held> dropped;
  {
    const std::lock_guard lock(gate_->mutex);
    gate_->closed = true;
    for (const std::shared_ptr<Pending>& pending : gate_->waiting) dropped.push_back(std::move(pending->held));
    gate_->waiting.clear();
  }
  // Destroyed outside the lock: a handler's coroutine frames may hold
  // anything, other lookups among it.
}

}  // namespace quorvane::async
