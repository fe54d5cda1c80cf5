#pragma once
// The run time: the main task and all drawing on the main thread, spawned
// tasks on a pool of worker threads (one per processor the process may run
// on, see usable_cpus.hpp).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>

#include "tools/quorvane-core/src/async/boxed.hpp"

namespace quorvane::driver {

class Runtime {
 public:
  // Starts `workers` worker threads (at least one).
  explicit Runtime(std::size_t workers = default_worker_count());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static std::size_t default_worker_count();

  // The main thread's context: the main task runs here.
  boost::asio::io_context& main_context() { return main_; }
  // Where spawned tasks run (see spawn() in tools/quorvane-core/src/async/task.hpp).
  boost::asio::any_io_executor worker_executor() { return workers_.get_executor(); }

  // Runs `task` on the calling thread until it completes and returns its
  // result; an exception that escapes the task is rethrown here. Whatever
  // else is still queued on the main context then stays unrun.
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(main_, async::boxed(std::move(task)),
                          [&](std::exception_ptr e, std::optional<async::Boxed<T>> value) {
                            failure = e;
                            result = std::move(value);
                            main_.stop();
                          });
    main_.restart();
    main_.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

  // Stops the workers: tasks still pending are dropped without being
  // resumed. Returns when the worker threads have ended.
  void shutdown();

 private:
  boost::asio::io_context main_{1};
  boost::asio::thread_pool workers_;
  bool shut_down_ = false;
};

}  // namespace quorvane::driver
