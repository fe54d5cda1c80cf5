// The cancellable name lookup: what it finds for this machine's own name,
// that the empty name is asked as a name, that a cancelled caller never
// waits for the resolver, and that a pool goes without waiting for a
// lookup stalled behind a name server that never answers
// (tests/support/stalled_resolver.hpp). Names stay on this machine
// (localhost, an address, the empty name).

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "tests/support/async_test_support.hpp"
#include "tests/support/process.hpp"
#include "tests/support/stalled_resolver.hpp"
#include "tools/quorvane-core/src/async/cancel_at_shutdown.hpp"
#include "tools/quorvane-core/src/async/name_lookup.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"

namespace quorvane::async {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// "error" or the addresses found with their ports, in a set.
struct Found {
  boost::system::error_code error;
  std::set<std::string> addresses;
};

template <class Protocol>
asio::awaitable<Found> found(std::string host, std::string service, asio::ip::resolver_base::flags flags) {
  const LookupResult<Protocol> result = co_await look_up<Protocol>(std::move(host), std::move(service), flags);
  Found out;
  out.error = result.error;
  for (const auto& entry : result.addresses)
    out.addresses.insert(entry.endpoint().address().to_string() + " " + std::to_string(entry.endpoint().port()));
  co_return out;
}

TEST(NameLookup, FindsThisMachinesNamesWithTheirPort) {
  asio::thread_pool pool(2);
  const Found local = testing::run_within(pool, found<udp>("localhost", "4433", udp::resolver::numeric_service));
  ASSERT_FALSE(local.error) << local.error.message();
  ASSERT_FALSE(local.addresses.empty());
  for (const std::string& address : local.addresses)
    EXPECT_TRUE(address == "127.0.0.1 4433" || address == "::1 4433") << address;

  const Found literal = testing::run_within(
      pool, found<tcp>("127.0.0.1", "80", tcp::resolver::numeric_service | tcp::resolver::numeric_host));
  ASSERT_FALSE(literal.error) << literal.error.message();
  EXPECT_EQ(literal.addresses, std::set<std::string>{"127.0.0.1 80"});
}

// Asked as it stands: the resolver is not handed "no name", which it would
// answer with this machine's loopback addresses.
TEST(NameLookup, TheEmptyNameFindsNoAddress) {
  asio::thread_pool pool(2);
  const Found empty = testing::run_within(pool, found<udp>("", "4433", udp::resolver::numeric_service));
  EXPECT_TRUE(empty.error);
  EXPECT_EQ(empty.addresses, std::set<std::string>{});
}

// A caller cancelled as its lookup starts ends at once with
// operation_aborted and no answer. The cancellation reaches the lookup just
// after the resolver was asked, so now and then the answer is in first
// (localhost comes from the hosts file at once): the answer is dropped all
// the same. Many rounds, for that order to come up.
TEST(NameLookup, ACancelledCallerEndsAtOnceWithoutAnAnswer) {
  asio::thread_pool pool(2);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    auto [stop, watch] = make_shutdown_signal();
    stop.send(true);
    const Found ended = testing::run_within(pool, [](ShutdownReceiver rx) -> asio::awaitable<Found> {
      Found result = co_await cancel_at_shutdown(rx, found<udp>("localhost", "4433", udp::resolver::numeric_service));
      co_return result;
    }(watch));
    ASSERT_EQ(ended.error, asio::error::operation_aborted);
    ASSERT_TRUE(ended.addresses.empty());
  }
}

// Set for the copy of this test program that runs in the namespace: the
// name server's address.
constexpr char kServerVariable[] = "QUORVANE_STALLED_NAME_SERVER";

std::size_t thread_count() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

struct OutlivedCase {
  const char* name;
  // The caller is cancelled before the pool goes, or still waits then.
  bool cancelled;
};
void PrintTo(const OutlivedCase& c, std::ostream* out) { *out << c.name; }

// In the namespace: a lookup of localhost waits for the silent server,
// then its pool is destroyed. The pool goes at once, a caller still
// waiting goes with it, and the answer that comes afterwards (the server
// answers at last) lands nowhere: the lookup's thread just ends.
void outlive_a_stalled_lookup(const std::string& server_address, bool cancelled) {
  testing::SilentNameServer server(server_address);
  ASSERT_TRUE(server.bound());
  const std::size_t threads_before = thread_count();
  std::optional<asio::thread_pool> pool(std::in_place, 2);
  auto [stop, watch] = make_shutdown_signal();
  auto ended = testing::start_any(*pool, [](ShutdownReceiver rx) -> asio::awaitable<Found> {
    Found result = co_await cancel_at_shutdown(rx, found<udp>("localhost", "4433", udp::resolver::numeric_service));
    co_return result;
  }(watch));
  ASSERT_TRUE(server.wait_for_query());
  if (cancelled) {
    stop.send(true);
    ASSERT_TRUE(testing::ready_within(ended, testing::kEventDeadline));
    EXPECT_EQ(ended.get()->error, asio::error::operation_aborted);
  }

  const auto destroying = std::chrono::steady_clock::now();
  pool.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - destroying, testing::kEventDeadline);
  if (!cancelled) {
    ASSERT_TRUE(testing::ready_within(ended, std::chrono::milliseconds(0)));
    EXPECT_THROW(ended.get(), std::future_error);
  }

  server.start_answering();
  EXPECT_TRUE(testing::eventually([&] { return thread_count() == threads_before; }))
      << thread_count() << " threads, " << threads_before << " before the lookup";
}

class OutlivedLookup : public ::testing::TestWithParam<OutlivedCase> {};

TEST_P(OutlivedLookup, ThePoolGoesAtOnceAndTheLateAnswerLandsNowhere) {
  if (const char* address = std::getenv(kServerVariable)) {
    outlive_a_stalled_lookup(address, GetParam().cancelled);
    return;
  }
  if (!testing::stalled_resolver_available()) GTEST_SKIP() << "no mount namespace or port 53 here";
  std::string address;
  {
    // Chosen here, for the namespace's resolv.conf; the copy binds it.
    const testing::SilentNameServer chooser;
    ASSERT_TRUE(chooser.bound());
    address = chooser.address();
  }
  // Two attempts of 30 s: longer than the copy may run.
  const testing::ResolverNamespace space(address, "timeout:30 attempts:2");
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  testing::ProcessOptions options;
  options.env[kServerVariable] = address;
  options.timeout = 3 * testing::kEventDeadline;
  const testing::ProcessResult copy = testing::run_process(
      testing::ResolverNamespace::launcher(),
      space.launcher_args(std::filesystem::read_symlink("/proc/self/exe").string(),
                          {std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()}),
      options);
  EXPECT_FALSE(copy.timed_out);
  EXPECT_EQ(copy.exit_code, 0) << copy.out << copy.err;
  EXPECT_NE(copy.out.find("[  PASSED  ] 1 test."), std::string::npos) << copy.out << copy.err;
}

INSTANTIATE_TEST_SUITE_P(NameLookup, OutlivedLookup,
                         ::testing::Values(OutlivedCase{"waiting_caller", false},
                                           OutlivedCase{"cancelled_caller", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::async
