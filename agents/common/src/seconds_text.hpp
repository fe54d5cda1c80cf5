#pragma once
// A time as a log line or an error says it: "10 s", "2.5 s", "0.25 s".

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace quorvane {

inline std::string seconds_text(std::chrono::nanoseconds time) {
  return fmt::format("{:g} s", std::chrono::duration<double>(time).count());
}

}  // namespace quorvane
