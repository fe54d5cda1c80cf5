/*
 * Owns the main context and the worker pool. The pool is stopped and joined at most once, whether
 * through shutdown() or the destructor.
 */
#include "src/driver/runtime.hpp"

#include "agents/common/src/panic.hpp"
#include "src/driver/usable_cpus.hpp"

namespace quorvane::driver {

std::size_t Runtime::default_worker_count() { return usable_cpus(); }

Runtime::Runtime(std::size_t workers) : workers_(workers == 0 ? 1 : workers) { panic::set_thread_name("main"); }

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  workers_.stop();
  workers_.join();
}

}  // namespace quorvane::driver
