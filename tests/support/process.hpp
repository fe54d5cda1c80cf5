#pragma once
// Runs a program as a child process and collects what it wrote.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // argv[0] as the child sees it; the path's own text when absent.
  std::optional<std::string> argv0;
  // Variables set for the child on top of a minimal environment (PATH, HOME, TERM).
  std::map<std::string, std::string> env;
  std::string stdin_text;
  std::chrono::milliseconds timeout{10000};
};

ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

}  // namespace quorvane::testing
