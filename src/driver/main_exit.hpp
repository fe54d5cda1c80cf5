#pragma once

namespace quorvane::driver {

// Exit codes of the process.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPanic = 101;

// How the main task wants the process to end, when it did not fail.
struct MainExit {
  int code = kExitSuccess;
  // A consumer task did not end in time and may be holding a worker
  // thread: end the process without shutting the run time down.
  bool abandon_workers = false;
};

}  // namespace quorvane::driver
