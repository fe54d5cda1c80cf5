#pragma once

#include "src/exit_codes.hpp"

namespace quorvane::driver {

// How the main task wants the process to end, when it did not fail.
struct MainExit {
  int code = kExitSuccess;
  // A consumer task did not end in time and may be holding a worker
  // thread: end the process without shutting the run time down.
  bool abandon_workers = false;
};

}  // namespace quorvane::driver
