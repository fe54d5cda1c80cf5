// The fair reader-writer lock on one thread, step by step: who holds the
// lock after each release is fully determined by the order of asking.

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "agents/common/src/async/shared_mutex.hpp"

namespace quorvane::async {
namespace {

namespace asio = boost::asio;

// Holders that keep the lock until the test lets them go.
class Scene {
 public:
  // Starts a holder named `name`; it asks for the lock at the next step.
  void ask(const std::string& name, bool exclusive, asio::cancellation_slot slot = {}) {
    auto gate = std::make_shared<asio::steady_timer>(context_, asio::steady_timer::time_point::max());
    gates_.push_back({name, gate});
    asio::co_spawn(context_, hold(this, name, exclusive, gate), asio::bind_cancellation_slot(slot, asio::detached));
    step();
  }

  void release(const std::string& name) {
    for (auto& [holder, gate] : gates_)
      if (holder == name) gate->cancel();
    step();
  }

  // What happened since the last call.
  std::vector<std::string> events() {
    step();
    return std::exchange(events_, {});
  }

 private:
  // Runs what is ready (again after the context ran out of work).
  void step() {
    context_.restart();
    context_.poll();
  }

  // Parameters by value: the coroutine frame keeps them.
  static asio::awaitable<void> hold(Scene* self, std::string name, bool exclusive,
                                    std::shared_ptr<asio::steady_timer> gate) {
    SharedLock shared;
    UniqueLock unique;
    bool held = false;
    if (exclusive) {
      unique = co_await self->mutex_.lock();
      held = unique.owns_lock();
    } else {
      shared = co_await self->mutex_.lock_shared();
      held = shared.owns_lock();
    }
    self->events_.push_back(held ? name : name + " cancelled");
    if (!held) co_return;
    boost::system::error_code ignored;
    co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    self->events_.push_back(name + " out");
  }

  asio::io_context context_;
  SharedMutex mutex_;
  std::vector<std::pair<std::string, std::shared_ptr<asio::steady_timer>>> gates_;
  std::vector<std::string> events_;
};

using Events = std::vector<std::string>;

TEST(SharedMutex, ReadersShareAndAWaitingWriterHoldsBackLaterReaders) {
  Scene scene;
  scene.ask("r1", false);
  scene.ask("r2", false);
  EXPECT_EQ(scene.events(), (Events{"r1", "r2"}));
  scene.ask("w1", true);
  scene.ask("r3", false);
  scene.ask("r4", false);
  scene.ask("w2", true);
  // Neither the writer nor the readers behind it are in yet.
  EXPECT_EQ(scene.events(), Events{});
  scene.release("r1");
  EXPECT_EQ(scene.events(), Events{"r1 out"});
  scene.release("r2");
  EXPECT_EQ(scene.events(), (Events{"r2 out", "w1"}));
  // The readers that queued together go in together, the next writer waits.
  scene.release("w1");
  EXPECT_EQ(scene.events(), (Events{"w1 out", "r3", "r4"}));
  scene.release("r3");
  scene.release("r4");
  EXPECT_EQ(scene.events(), (Events{"r3 out", "r4 out", "w2"}));
}

TEST(SharedMutex, ACancelledWaitLetsThoseBehindItIn) {
  Scene scene;
  asio::cancellation_signal cancel;
  scene.ask("r1", false);
  scene.ask("w1", true, cancel.slot());
  scene.ask("r2", false);
  EXPECT_EQ(scene.events(), Events{"r1"});
  cancel.emit(asio::cancellation_type::terminal);
  EXPECT_EQ(scene.events(), (Events{"w1 cancelled", "r2"}));
  scene.release("r1");
  scene.release("r2");
  // The lock is free again: a writer gets it at once.
  scene.ask("w2", true);
  EXPECT_EQ(scene.events(), (Events{"r1 out", "r2 out", "w2"}));
}

}  // namespace
}  // namespace quorvane::async
