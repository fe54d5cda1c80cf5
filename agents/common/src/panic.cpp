/*
 * Holds the process-wide panic hook behind one mutex, and each thread's name for its reports.
 * report copies the hook under the lock and calls it after releasing the lock, so a hook may call
 * set_hook or take_hook without blocking on the non-recursive mutex.
 */
#include "agents/common/src/panic.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

namespace quorvane::panic {

namespace {

std::mutex g_mutex;
Hook g_hook;  // empty: the default hook

// Each thread starts as "<unnamed>" until it calls set_thread_name.
thread_local std::string t_thread_name = "<unnamed>";

}  // namespace

Hook take_hook() {
  std::lock_guard lock(g_mutex);
  // A moved-from std::function is left in an unspecified state, hence the explicit reset to empty.
  Hook hook = std::move(g_hook);
  g_hook = nullptr;
  // An empty slot means the default is in force, so the caller receives default_hook rather than
  // an empty hook.
  if (!hook) hook = default_hook;
  return hook;
}

void set_hook(Hook hook) {
  std::lock_guard lock(g_mutex);
  g_hook = std::move(hook);
}

void default_hook(const PanicInfo& info) {
  const std::string text = fmt::format("thread '{}' panicked:\n{}\n", info.thread, info.message);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void report(const PanicInfo& info) noexcept {
  Hook hook;
  {
    std::lock_guard lock(g_mutex);
    hook = g_hook;
  }
  // A throw escaping this noexcept function would terminate the process, so a failing hook is
  // silently dropped.
  try {
    if (hook) {
      hook(info);
    } else {
      default_hook(info);
    }
  } catch (...) {
  }
}

void report_current_exception(std::string_view thread) noexcept {
  std::string message = "unknown exception";
  try {
    // Rethrowing is the only way to reach the exception's what(); with none in flight, or one not
    // derived from std::exception, the message stays "unknown exception".
    if (auto current = std::current_exception()) std::rethrow_exception(current);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  report({thread, message});
}

void set_thread_name(std::string_view name) { t_thread_name.assign(name); }
std::string_view thread_name() { return t_thread_name; }

}  // namespace quorvane::panic
