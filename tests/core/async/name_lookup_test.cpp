// The cancellable name lookup: what it finds for this machine's own name,
// and that a cancelled caller never waits for the resolver. Names stay on
// this machine (localhost, an address).

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/async_test_support.hpp"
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

}  // namespace
}  // namespace quorvane::async
