/*
 * Result<T, E> holds either a value or an error, and the Failure made by fail tells the
 * constructors which one to build. Result<void, E> holds only an optional error. QV_TRY and
 * QV_TRY_ASSIGN return early with that error from a function whose Result can be built from it.
 */
#pragma once
// A small value-or-error type: failures are values at every public API.
// (g++ 12 has no std::expected.)

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane {

// Wrapping the error in its own type keeps the two constructors apart even when T and E are the
// same type or convert to each other.
template <class E>
struct Failure {
  E error;
};

// Decays the argument, so a string literal is stored as const char* and a reference as a plain
// value; E is built from it later.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // U defaults to T so a braced list can still build the value; in_place_index chooses the slot by
  // position, which works even when T equals E.
  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&>, int> = 0>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // On a failed Result, value() throws std::bad_variant_access from std::get, as error() does on a
  // successful one; check ok() first.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F, std::enable_if_t<std::is_constructible_v<E, F&&>, int> = 0>
  Result(Failure<F> failure) : error_(std::move(failure.error)) {}

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  // Call only when !ok(), because error_ is empty otherwise.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace quorvane

// Propagates the failure of a Result-returning expression from the enclosing
// function, whose own Result shares the error type.
#define QV_TRY(expr)                                               \
  do {                                                             \
    if (auto&& qv_try_result_ = (expr); !qv_try_result_.ok())      \
      return ::quorvane::fail(std::move(qv_try_result_).error());  \
  } while (0)

// Two levels are needed so that __LINE__ is expanded before ## pastes it.
#define QV_CONCAT_INNER(a, b) a##b
#define QV_CONCAT(a, b) QV_CONCAT_INNER(a, b)

// QV_TRY_ASSIGN(auto x, expr): declares x from the value of expr, or
// propagates its failure.
#define QV_TRY_ASSIGN(decl, expr) QV_TRY_ASSIGN_IMPL(QV_CONCAT(qv_try_tmp_, __LINE__), decl, expr)
// There are no braces, so the declared variable stays visible after the macro. It must therefore
// stand as a statement in a block, and two uses on one line would clash over the temporary's name.
#define QV_TRY_ASSIGN_IMPL(tmp, decl, expr)                               \
  auto tmp = (expr);                                                      \
  if (!tmp.ok()) return ::quorvane::fail(std::move(tmp).error());         \
  decl = std::move(tmp).value()
