/*
 * Runs the program: main builds a Runtime, runs async_main on it to completion and turns the
 * outcome into an exit code. async_main parses the arguments, loads the configuration, merges the
 * command-line options into it, checks its bounds and only then sets up logging; the first failure
 * ends it with an AppError.
 */
#include "src/entry.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

#include "agents/common/src/panic.hpp"
#include "src/args.hpp"
#include "src/log_file.hpp"
#include "src/runtime.hpp"
#include "src/settings.hpp"
#include "tools/quorvane-core/src/config.hpp"

namespace quorvane::main {

boost::asio::awaitable<AppResult<void>> async_main(std::span<char* const> argv) {
  Args args = Args::parse(argv);

  auto loaded = Config::load(args.config);
  // The loader's error is passed on with the configuration path added as context.
  if (!loaded) co_return with_context(std::move(loaded), fmt::format("Failed to load config from {}", args.config));
  Config config = std::move(loaded).value();
  merge_options(args, config);
  // The bounds are checked after the merge, so values given on the command line are checked too.
  if (auto bounds = check_bounds(config); !bounds) co_return fail(std::move(bounds).error());

  setup_logging();
  co_return AppResult<void>{};
}

std::string error_report(const AppError& error) { return fmt::format("Error: {}\n", error.report()); }

int main(std::span<char* const> argv) {
  // A closed output pipe must not kill the program with the terminal raw.
  std::signal(SIGPIPE, SIG_IGN);
  panic::set_thread_name("main");

  // Kept optional so a Runtime whose constructor throws is caught apart from the main task's
  // failures.
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    panic::report({"main", fmt::format("Failed building the Runtime: {}", e.what())});
    return kExitPanic;
  }

  try {
    AppResult<void> result = runtime->block_on(async_main(argv));
    // The runtime shuts down before any report is written, whether the task succeeded or failed.
    runtime->shutdown();
    if (!result) {
      const std::string report = error_report(result.error());
      std::fwrite(report.data(), 1, report.size(), stderr);
      std::fflush(stderr);
      return kExitFailure;
    }
    return kExitSuccess;
  } catch (...) {
    // catch (...) also takes exceptions not derived from std::exception; the runtime is still shut
    // down.
    panic::report_current_exception("main");
    runtime->shutdown();
    return kExitPanic;
  }
}

}  // namespace quorvane::main
