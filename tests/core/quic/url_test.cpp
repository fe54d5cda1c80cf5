// The QUIC URL taken apart and its endpoint looked up: address literals,
// host and port, and every refusal with its exact text. Lookups stay on
// this machine (localhost).

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <string>
#include <vector>

#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/async/name_lookup.hpp"
#include "tools/quorvane-core/src/quic/endpoint.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"

namespace quorvane::quic {
namespace {

using udp = boost::asio::ip::udp;

struct UrlCase {
  std::string url;
  // "address:port server_name" when parsed, else the error text.
  std::string expected;
  // Only the text's beginning: the rest is the system resolver's, whose
  // words differ from one C library to the next.
  bool prefix_only = false;
};

// The URL parsed, then its endpoint resolved on a pool's strand.
std::string describe(const std::string& url) {
  const AppResult<QuicUrl> parts = parse_quic_url(url);
  if (!parts) return parts.error().message();
  boost::asio::thread_pool pool(1);
  const AppResult<QuicEndpoint> endpoint = testing::run_within(pool, resolve_endpoint(*parts));
  if (!endpoint) return endpoint.error().message();
  return endpoint_text(endpoint->addr) + " " + endpoint->server_name;
}

class QuicUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(QuicUrlTest, ParsesOrRefusesWithTheExactText) {
  const std::string described = describe(GetParam().url);
  if (GetParam().prefix_only) {
    EXPECT_EQ(described.substr(0, GetParam().expected.size()), GetParam().expected) << described;
  } else {
    EXPECT_EQ(described, GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, QuicUrlTest,
    ::testing::Values(
        // Address literals: no lookup, the address as the server name.
        UrlCase{"quic://192.0.2.10:4433", "192.0.2.10:4433 192.0.2.10"},
        UrlCase{"quic://[2001:db8::1]:4433", "[2001:db8::1]:4433 2001:db8::1"},
        UrlCase{"quic://[2001:0db8:0:0::1]:4433", "[2001:db8::1]:4433 2001:db8::1"},
        UrlCase{"quic://[::1]:0", "[::1]:0 ::1"},
        // Without brackets an IPv6 address splits at the last colon.
        UrlCase{"quic://2001:db8::1:4433", "[2001:db8::1]:4433 2001:db8::1"},
        UrlCase{"quic://::1:4433", "[::1]:4433 ::1"},
        // A name is looked up and kept as written.
        UrlCase{"quic://localhost:4433", "127.0.0.1:4433 localhost"},
        UrlCase{"quic://127.0.0.1:+4433", "127.0.0.1:4433 127.0.0.1"},
        UrlCase{"quic://localhost:65535", "127.0.0.1:65535 localhost"},
        // Refusals.
        UrlCase{"", "QUIC URL must start with quic://"}, UrlCase{"quic:/", "QUIC URL must start with quic://"},
        UrlCase{"QUIC://localhost:4433", "QUIC URL must start with quic://"},
        UrlCase{"https://localhost:4433", "QUIC URL must start with quic://"},
        UrlCase{"quic://localhost", "QUIC URL must include port: localhost"},
        UrlCase{"quic://", "QUIC URL must include port: "},
        UrlCase{"quic://localhost:", "Invalid port '': cannot parse integer from empty string"},
        UrlCase{"quic://localhost:4433/path", "Invalid port '4433/path': invalid digit found in string"},
        UrlCase{"quic://localhost:-1", "Invalid port '-1': invalid digit found in string"},
        UrlCase{"quic://localhost:+", "Invalid port '+': invalid digit found in string"},
        UrlCase{"quic://localhost: 4433", "Invalid port ' 4433': invalid digit found in string"},
        UrlCase{"quic://localhost:70000", "Invalid port '70000': number too large to fit in target type"},
        UrlCase{"quic://localhost:99999/x", "Invalid port '99999/x': number too large to fit in target type"},
        UrlCase{"quic://[::1]:70000", "Invalid port '70000': number too large to fit in target type"},
        // The empty host is asked as it stands, not as "no name" (which the
        // resolver would answer for this machine), and has no address.
        UrlCase{"quic://:4433", "DNS resolution failed for '': ", true},
        // A user part is never sent to a resolver, and its password never
        // shown.
        UrlCase{"quic://trader:s3cret@localhost:4433",
                "DNS resolution failed for 'trader:***@localhost': a QUIC URL has no user part"}));

// The reason the empty host fails is the resolver's own, as for any name.
TEST(QuicEndpoint, TheEmptyHostFailsWithTheResolversText) {
  boost::asio::thread_pool pool(1);
  const async::LookupResult<udp> asked =
      testing::run_within(pool, async::look_up<udp>("", "4433", udp::resolver::numeric_service));
  ASSERT_TRUE(asked.error) << "the resolver found addresses for the empty name";
  EXPECT_EQ(describe("quic://:4433"), "DNS resolution failed for '': " + asked.error.message());
}

}  // namespace
}  // namespace quorvane::quic
