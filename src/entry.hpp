#pragma once
// The process entry: builds the run time, runs the main task on the main
// thread and turns its result into the exit code.

#include <boost/asio/awaitable.hpp>

#include <span>

#include "agents/common/src/app_error.hpp"

namespace quorvane::main {

// Exit codes of the process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPanic = 101;

// The main task.
boost::asio::awaitable<AppResult<void>> async_main(std::span<char* const> argv);

// "Error: {report}\n" for a failed main task.
std::string error_report(const AppError& error);

int main(std::span<char* const> argv);

}  // namespace quorvane::main
