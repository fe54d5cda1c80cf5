#pragma once
// The application-level error: a message with a chain of causes. Context
// is added on the outside as the error travels up ("Failed to load config
// from {}" over "Failed to read config: {}" over the OS error).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/result.hpp"

namespace quorvane {

class AppError {
 public:
  explicit AppError(std::string message) { chain_.push_back(std::move(message)); }

  // Puts `message` over this error, as its new outermost message.
  AppError& context(std::string message) & {
    chain_.insert(chain_.begin(), std::move(message));
    return *this;
  }
  AppError&& context(std::string message) && { return std::move(context(std::move(message))); }

  // The outermost message.
  const std::string& message() const { return chain_.front(); }
  // Outermost first; at least one entry.
  const std::vector<std::string>& chain() const { return chain_; }

  // The report form: the outermost message, then "Caused by:" and the
  // causes, outermost first. No final line break.
  std::string report() const;

 private:
  std::vector<std::string> chain_;
};

template <class T>
using AppResult = Result<T, AppError>;

inline Failure<AppError> app_error(std::string message) { return {AppError(std::move(message))}; }

// The failure of `result` with `message` put over it, for propagation.
template <class T>
Failure<AppError> with_context(AppResult<T>&& result, std::string message) {
  return {std::move(result).error().context(std::move(message))};
}

}  // namespace quorvane
