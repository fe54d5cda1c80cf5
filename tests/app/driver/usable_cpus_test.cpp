// The worker pool's size: the processors this process may run on, from its
// affinity mask and its cgroup v2 quota.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/driver/runtime.hpp"
#include "src/driver/usable_cpus.hpp"
#include "tests/support/peer_process.hpp"

namespace quorvane::driver {
namespace {

struct CgroupCase {
  std::string_view text;
  std::optional<std::string_view> path;
};

TEST(UsableCpus, UnifiedCgroupPath) {
  const std::vector<CgroupCase> cases = {
      {"0::/\n", "/"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "/user.slice/user-1000.slice/session-2.scope"},
      {"0::/no/line/feed", "/no/line/feed"},
      // A hybrid system lists its v1 hierarchies first.
      {"12:cpu,cpuacct:/x\n1:name=systemd:/y\n0::/z\n", "/z"},
      {"0::/a:b\n", "/a:b"},
      // Pure cgroup v1: no unified entry.
      {"2:memory:/m\n1:cpu:/c\n", std::nullopt},
      {"10::/named\n", std::nullopt},
      {"0::relative\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unified_cgroup_path(c.text), c.path) << c.text;
  }
}

struct QuotaCase {
  std::string_view cpu_max;
  std::optional<std::size_t> cpus;
};

TEST(UsableCpus, QuotaAsCpus) {
  const std::vector<QuotaCase> cases = {
      {"max 100000\n", std::nullopt},
      {"max 100000", std::nullopt},
      {"200000 100000\n", 2},
      {"100000 100000\n", 1},
      {"150000 100000\n", 2},
      {"50000 100000\n", 1},
      {"1000 100000\n", 1},
      {"800000 100000\n", 8},
      {"18446744073709551615 1\n", std::size_t{18446744073709551615u}},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"max", std::nullopt},
      {"200000", std::nullopt},
      {"200000 0\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"-1 100000\n", std::nullopt},
      {"200000  100000\n", std::nullopt},
      {"200000 100000 7\n", std::nullopt},
      {"2e5 100000\n", std::nullopt},
      {"MAX 100000\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quota_cpus(c.cpu_max), c.cpus) << c.cpu_max;
  }
}

struct LimitCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> cpu_max;  // folder under the root, content
  std::string_view cgroup;
  std::optional<std::size_t> limit;
};

TEST(UsableCpus, TightestQuotaOfTheCgroupAndItsAncestors) {
  const std::vector<LimitCase> cases = {
      {"none", {}, "/a/b", std::nullopt},
      {"own", {{"a/b", "300000 100000\n"}}, "/a/b", 3},
      {"parent", {{"a", "400000 100000\n"}, {"a/b", "max 100000\n"}}, "/a/b", 4},
      {"parent tighter", {{"a", "100000 100000\n"}, {"a/b", "300000 100000\n"}}, "/a/b", 1},
      {"child tighter", {{"a", "400000 100000\n"}, {"a/b", "200000 100000\n"}}, "/a/b", 2},
      {"grandparent", {{"a", "250000 100000\n"}, {"a/b/c", "max 100000\n"}}, "/a/b/c", 3},
      // A container's own root, seen through its cgroup namespace.
      {"namespace root", {{"", "200000 100000\n"}}, "/", 2},
      {"root above", {{"", "500000 100000\n"}, {"a", "max 100000\n"}}, "/a", 5},
      // The cgroup's own folder is not mounted here: its ancestors still bound it.
      {"folder missing", {{"", "200000 100000\n"}}, "/system.slice/x.scope", 2},
      {"unreadable text", {{"a", "garbage\n"}, {"", "100000 100000\n"}}, "/a", 1},
      {"trailing slash", {{"a", "300000 100000\n"}}, "/a/", 3},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    for (const auto& [folder, content] : c.cpu_max) {
      const std::filesystem::path dir = std::filesystem::path(root.path()) / folder;
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "cpu.max") << content;
    }
    EXPECT_EQ(cgroup_cpu_limit(root.path(), c.cgroup), c.limit) << c.name;
  }
}

// The first `count` processors of the calling thread's mask, or fewer when
// it has fewer.
cpu_set_t first_cpus(std::size_t count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EXPECT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  std::size_t taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  return chosen;
}

struct Pinned {
  std::size_t mask = 0;
  std::optional<std::size_t> affinity;
  std::size_t usable = 0;
  std::size_t workers = 0;
};

// Counted on a thread of its own, pinned to at most `count` processors: the
// test's own thread keeps its mask.
Pinned count_pinned_to(std::size_t count) {
  Pinned seen;
  std::thread([&] {
    const cpu_set_t chosen = first_cpus(count);
    seen.mask = static_cast<std::size_t>(CPU_COUNT(&chosen));
    ASSERT_EQ(::sched_setaffinity(0, sizeof chosen, &chosen), 0);
    seen.affinity = affinity_cpus();
    seen.usable = usable_cpus();
    seen.workers = Runtime::default_worker_count();
  }).join();
  return seen;
}

TEST(UsableCpus, PinnedToOneProcessor) {
  const Pinned seen = count_pinned_to(1);
  EXPECT_EQ(seen.affinity, 1u);
  EXPECT_EQ(seen.usable, 1u);
  EXPECT_EQ(seen.workers, 1u);
}

TEST(UsableCpus, PinnedToTwoProcessors) {
  const Pinned seen = count_pinned_to(2);
  if (seen.mask < 2) GTEST_SKIP() << "this process may run on one processor only";
  EXPECT_EQ(seen.affinity, 2u);
  // A cgroup quota may lower it further, never raise it.
  EXPECT_GE(seen.usable, 1u);
  EXPECT_LE(seen.usable, 2u);
  EXPECT_EQ(seen.workers, seen.usable);
}

TEST(UsableCpus, UnpinnedCountIsTheMask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(affinity_cpus(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
  EXPECT_LE(usable_cpus(), static_cast<std::size_t>(CPU_COUNT(&allowed)));
  EXPECT_GE(usable_cpus(), 1u);
}

}  // namespace
}  // namespace quorvane::driver
