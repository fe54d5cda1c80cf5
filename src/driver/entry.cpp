#include "src/driver/entry.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>

#include "agents/common/src/log.hpp"
#include "agents/common/src/panic.hpp"
#include "src/driver/async_main.hpp"
#include "src/driver/runtime.hpp"
#include "src/terminal/panic_text.hpp"
#include "src/terminal/shown_text.hpp"

namespace quorvane::driver {

std::string error_report(const AppError& error) { return fmt::format("Error: {}\n", error.report()); }

int run(std::vector<std::string> argv, DriverParts parts) {
  // A closed output pipe must not kill the program with the terminal raw.
  std::signal(SIGPIPE, SIG_IGN);
  panic::set_thread_name("main");
  if (parts.process_handlers) {
    // From the start, so that even a report before the terminal guards
    // (which wrap this hook) writes no outside text raw.
    static std::once_flag once;
    std::call_once(once, [] { panic::set_hook(terminal::shown_panic_hook(panic::take_hook())); });
  }

  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    panic::report({"main", fmt::format("Failed building the Runtime: {}", e.what())});
    return kExitPanic;
  }

  try {
    AppResult<MainExit> result = runtime->block_on(async_main(std::move(argv), parts, runtime->worker_executor()));
    // The count of a burst of repeated log lines still open is not lost.
    log::write_repeat_summaries();
    if (result && result->abandon_workers) {
      // A worker may be stuck in a blocking call; joining it could take
      // for ever. Everything the user sees has been written already.
      (void)parts.out->flush();
      (void)parts.err->flush();
      std::fflush(nullptr);
      std::_Exit(result->code);
    }
    runtime->shutdown();
    if (!result) {
      (void)terminal::write_text(*parts.err, error_report(result.error()));
      (void)parts.err->flush();
      return kExitFailure;
    }
    return result->code;
  } catch (...) {
    panic::report_current_exception("main");
    runtime->shutdown();
    return kExitPanic;
  }
}

int main(std::span<char* const> argv) { return run(cli::argument_list(argv), program_parts()); }

}  // namespace quorvane::driver
