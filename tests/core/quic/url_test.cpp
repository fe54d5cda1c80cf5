// The QUIC URL taken apart and its endpoint looked up: address literals,
// host and port, and every refusal with its exact text. Lookups stay on
// this machine (localhost).

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <string>
#include <vector>

#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/quic/endpoint.hpp"
#include "tools/quorvane-core/src/quic/url.hpp"

namespace quorvane::quic {
namespace {

struct UrlCase {
  std::string url;
  // "address:port server_name" when parsed, else the error text.
  std::string expected;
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

TEST_P(QuicUrlTest, ParsesOrRefusesWithTheExactText) { EXPECT_EQ(describe(GetParam().url), GetParam().expected); }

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
        // The empty host is no name: the system's resolver would answer
        // for this machine.
        UrlCase{"quic://:4433", "DNS resolution failed for '': the name is empty"},
        // A user part is never sent to a resolver, and its password never
        // shown.
        UrlCase{"quic://trader:s3cret@localhost:4433",
                "DNS resolution failed for 'trader:***@localhost': a QUIC URL has no user part"}));

}  // namespace
}  // namespace quorvane::quic
