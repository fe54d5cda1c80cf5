#pragma once
// The process entry: builds the run time, runs the main task on the main
// thread and turns its result into the exit code.

#include <span>
#include <string>
#include <vector>

#include "agents/common/src/app_error.hpp"
#include "src/driver/main_exit.hpp"
#include "src/driver/parts.hpp"

namespace quorvane::driver {

// "Error: {report}\n" for a failed main task.
std::string error_report(const AppError& error);

// Runs the program with `argv` on `parts` and returns the exit code. When
// the consumer task had to be left behind, ends the process itself.
int run(std::vector<std::string> argv, DriverParts parts);

int main(std::span<char* const> argv);

}  // namespace quorvane::driver
