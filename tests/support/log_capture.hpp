#pragma once
// What the logging facility hands on to its sink, for tests of the
// facility itself (agents/common/src/log.hpp).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/common/src/log.hpp"

namespace quorvane::testing {

// Every line the facility hands on, as "LEVEL text".
class LogCapture final : public log::Sink {
 public:
  void write(log::Level level, std::string_view message) noexcept override {
    static constexpr const char* kNames[] = {"", "ERROR", "WARN", "INFO", "DEBUG"};
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::string(kNames[static_cast<int>(level)]) + " " + std::string(message));
  }
  std::vector<std::string> lines() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A capture installed at INFO for one test, with `rule`; nothing is
// installed after it.
struct InstalledLogCapture {
  LogCapture sink;
  explicit InstalledLogCapture(std::optional<log::RepeatRule> rule) { log::install(&sink, log::Level::Info, rule); }
  ~InstalledLogCapture() { log::install(nullptr, log::Level::Info); }
  InstalledLogCapture(const InstalledLogCapture&) = delete;
  InstalledLogCapture& operator=(const InstalledLogCapture&) = delete;
};

}  // namespace quorvane::testing
