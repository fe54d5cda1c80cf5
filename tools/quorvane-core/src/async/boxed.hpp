#pragma once
// co_spawn hands a coroutine's value to its completion handler only for a
// default-constructible type (it needs one for its failure path), and a
// void coroutine has none at all: boxed() gives either as an optional,
// std::monostate standing for void.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <type_traits>
#include <variant>

namespace quorvane::async {

template <class T>
using Boxed = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
boost::asio::awaitable<std::optional<Boxed<T>>> boxed(boost::asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return std::monostate{};
  } else {
    std::optional<T> value(co_await std::move(task));
    co_return value;
  }
}

}  // namespace quorvane::async
