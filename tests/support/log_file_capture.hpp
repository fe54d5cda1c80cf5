#pragma once
// The log as the program writes it (src/driver/log_file.hpp), into a file
// of the test's own: for tests that read what a peer made of the log file
// itself, its line breaks and its size.

#include <stdexcept>
#include <string>

#include "agents/common/src/log.hpp"
#include "src/driver/log_file.hpp"
#include "tests/support/peer_process.hpp"
#include "tests/support/tmux_pane.hpp"

namespace quorvane::testing {

// Logging into the file, without colour, for as long as it lives;
// afterwards the summaries still open are written and nothing is
// installed.
class LogFile {
 public:
  LogFile() : path_(dir_.file("quorvane.log")) {
    if (!driver::setup_logging(driver::LogSetup{path_, false})) throw std::runtime_error("cannot open " + path_);
  }
  ~LogFile() { close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // Stops logging; returns the file's text.
  std::string close() {
    log::write_repeat_summaries();
    log::install(nullptr, log::Level::Info);
    return read_file(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
};

}  // namespace quorvane::testing
