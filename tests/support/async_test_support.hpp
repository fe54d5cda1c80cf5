#pragma once
// Running coroutines on a worker pool from a test and waiting for them
// with a time limit (eventually.hpp waits for anything else).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tests/support/eventually.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

// Starts `task` on a strand of `pool`; the future holds its result.
template <class T>
std::future<T> start(boost::asio::thread_pool& pool, boost::asio::awaitable<T> task) {
  return boost::asio::co_spawn(boost::asio::make_strand(pool), std::move(task), boost::asio::use_future);
}

// True when `future` is ready within `limit`.
template <class T>
bool ready_within(std::future<T>& future, std::chrono::milliseconds limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

// As start(), for a result of any type: co_spawn hands over only
// default-constructible values, so it travels in an optional.
template <class T>
std::future<std::optional<T>> start_any(boost::asio::thread_pool& pool, boost::asio::awaitable<T> task) {
  auto wrapped = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
    std::optional<T> value(co_await std::move(inner));
    co_return value;
  };
  return start(pool, wrapped(std::move(task)));
}

// Runs `task` on a strand of `pool` and waits for its result; throws when
// it takes longer than `limit`.
template <class T>
T run_within(boost::asio::thread_pool& pool, boost::asio::awaitable<T> task,
             std::chrono::milliseconds limit = 3 * kEventDeadline) {
  auto future = start_any(pool, std::move(task));
  if (!ready_within(future, limit)) throw std::runtime_error("the task did not finish in time");
  return std::move(*future.get());
}

}  // namespace quorvane::testing
