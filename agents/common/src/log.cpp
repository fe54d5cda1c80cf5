#include "agents/common/src/log.hpp"

#include <atomic>

namespace quorvane::log {

namespace {

std::atomic<Sink*> g_sink{nullptr};
// 0: nothing is written.
std::atomic<std::uint8_t> g_most_verbose{0};

}  // namespace

void install(Sink* sink, Level most_verbose) {
  g_most_verbose.store(0, std::memory_order_release);
  g_sink.store(sink, std::memory_order_release);
  if (sink != nullptr) g_most_verbose.store(static_cast<std::uint8_t>(most_verbose), std::memory_order_release);
}

bool enabled(Level level) noexcept {
  return static_cast<std::uint8_t>(level) <= g_most_verbose.load(std::memory_order_acquire);
}

void write(Level level, std::string_view message) noexcept {
  if (!enabled(level)) return;
  if (Sink* sink = g_sink.load(std::memory_order_acquire)) sink->write(level, message);
}

void detail::format_and_write(Level level, fmt::string_view format, fmt::format_args args) noexcept {
  // One buffer per thread, reused: no allocation once it has grown.
  thread_local fmt::memory_buffer buffer;
  buffer.clear();
  try {
    fmt::vformat_to(fmt::appender(buffer), format, args);
  } catch (...) {
    return;
  }
  write(level, std::string_view(buffer.data(), buffer.size()));
}

}  // namespace quorvane::log
