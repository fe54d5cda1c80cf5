#include "src/driver/usable_cpus.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <thread>

namespace quorvane::driver {

namespace {

// /proc/self/cgroup and cpu.max are a few dozen bytes; a longer file is not
// one of them and counts as unreadable (a cut text could name another
// cgroup).
constexpr std::size_t kMaxKernelFileBytes = 4096;

std::optional<std::string> read_kernel_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string contents(kMaxKernelFileBytes + 1, '\0');
  std::size_t size = 0;
  bool failed = false;
  while (size < contents.size()) {
    const ssize_t got = ::read(fd, contents.data() + size, contents.size() - size);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  ::close(fd);
  if (failed || size > kMaxKernelFileBytes) return std::nullopt;
  contents.resize(size);
  return contents;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string_view> unified_cgroup_path(std::string_view proc_self_cgroup) {
  constexpr std::string_view kUnifiedEntry = "0::";
  while (!proc_self_cgroup.empty()) {
    const std::size_t end = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, end);
    if (line.starts_with(kUnifiedEntry)) {
      const std::string_view path = line.substr(kUnifiedEntry.size());
      if (path.starts_with('/')) return path;
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    proc_self_cgroup.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::size_t> quota_cpus(std::string_view cpu_max) {
  if (cpu_max.ends_with('\n')) cpu_max.remove_suffix(1);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota_text = cpu_max.substr(0, space);
  const auto period = decimal(cpu_max.substr(space + 1));
  if (!period || *period == 0) return std::nullopt;
  if (quota_text == "max") return std::nullopt;
  const auto quota = decimal(quota_text);
  if (!quota || *quota == 0) return std::nullopt;
  // Rounded up: a quota of one and a half processors still runs two threads
  // at once part of the time.
  return static_cast<std::size_t>(*quota / *period + (*quota % *period != 0 ? 1 : 0));
}

std::optional<std::size_t> cgroup_cpu_limit(std::string_view root, std::string_view cgroup) {
  std::optional<std::size_t> limit;
  std::string_view path = cgroup;
  while (path.ends_with('/')) path.remove_suffix(1);
  // From the cgroup itself up to the root (the empty path). The root
  // cgroup of the machine has no cpu.max, but the root that a container
  // sees through its own cgroup namespace has its quota there.
  for (;;) {
    std::string file(root);
    file.append(path).append("/cpu.max");
    if (const auto text = read_kernel_file(file)) {
      if (const auto processors = quota_cpus(*text)) {
        limit = limit ? std::min(*limit, *processors) : *processors;
      }
    }
    if (path.empty()) return limit;
    path = path.substr(0, path.rfind('/'));
  }
}

std::optional<std::size_t> affinity_cpus() {
  // cpu_set_t holds 1024 processors; larger machines need a larger set,
  // which the call asks for with EINVAL.
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(processors),
                                                               [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return std::nullopt;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set.get());
    if (::sched_getaffinity(0, size, set.get()) == 0) {
      const int count = CPU_COUNT_S(size, set.get());
      if (count > 0) return static_cast<std::size_t>(count);
      return std::nullopt;
    }
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

std::size_t usable_cpus() {
  std::size_t count = affinity_cpus().value_or(std::thread::hardware_concurrency());
  if (const auto proc_cgroup = read_kernel_file("/proc/self/cgroup")) {
    if (const auto cgroup = unified_cgroup_path(*proc_cgroup)) {
      if (const auto limit = cgroup_cpu_limit(kCgroupRoot, *cgroup)) count = std::min(count, *limit);
    }
  }
  return std::max<std::size_t>(count, 1);
}

}  // namespace quorvane::driver
