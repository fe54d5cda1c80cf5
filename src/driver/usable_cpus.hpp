#pragma once
// How many processors this process may actually run on, for the size of the
// worker pool. std::thread::hardware_concurrency() counts the machine's
// processors: a process pinned to two of eight (taskset, a container's
// cpuset) or held to two processors' worth of time by a cgroup quota would
// still get eight workers, and the idle ones cost futex wake-ups and
// latency on the two it has.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::driver {

// Where cgroup v2 is mounted on a unified system.
inline constexpr std::string_view kCgroupRoot = "/sys/fs/cgroup";

// The unified hierarchy's entry of /proc/self/cgroup ("0::/a/b"): the
// cgroup's path, or nullopt when the text has no such entry.
std::optional<std::string_view> unified_cgroup_path(std::string_view proc_self_cgroup);

// A cgroup v2 cpu.max ("$MAX $PERIOD", in microseconds): the quota as a
// number of processors, rounded up. nullopt for "max" (no quota) and for
// text of any other shape.
std::optional<std::size_t> quota_cpus(std::string_view cpu_max);

// The tightest cpu.max quota of `cgroup` and of each of its ancestors up to
// the root, read under `root`; a parent's quota bounds the time of all its
// descendants together. Files that are missing or unreadable set no bound.
std::optional<std::size_t> cgroup_cpu_limit(std::string_view root, std::string_view cgroup);

// The processors in the calling thread's affinity mask.
std::optional<std::size_t> affinity_cpus();

// The affinity count, lowered to the process's cgroup quota where one is
// set; hardware_concurrency() when the affinity cannot be read. At least 1.
std::size_t usable_cpus();

}  // namespace quorvane::driver
