// The real program stopped while it looks its service's name up behind a
// name server that never answers (tests/support/stalled_resolver.hpp): the
// stop ends the process at once, with the terminal as it was, however long
// the resolver would go on waiting.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/stalled_resolver.hpp"
#include "tests/support/tmux_pane.hpp"

namespace quorvane::driver {
namespace {

struct StalledLookupCase {
  const char* name;
  std::vector<std::string> connection;
  testing::StopRequest request;
};
void PrintTo(const StalledLookupCase& c, std::ostream* out) { *out << c.name; }

class StalledLookup : public ::testing::TestWithParam<StalledLookupCase> {};

TEST_P(StalledLookup, AStopEndsTheProcessAtOnce) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  if (!testing::stalled_resolver_available()) GTEST_SKIP() << "no mount namespace or port 53 here";
  testing::SilentNameServer server;
  ASSERT_TRUE(server.bound());
  // Three attempts of 30 s each: far beyond any bound of the test.
  const testing::ResolverNamespace space(server.address(), "timeout:30 attempts:3");
  std::vector<std::string> args = {"-c", QUORVANE_FIXTURES "/config/minimal.toml"};
  args.insert(args.end(), GetParam().connection.begin(), GetParam().connection.end());

  // The exit leaves the lookup's thread running, by design, and
  // ThreadSanitizer then sleeps a second before it lets the process end.
  const char* tsan = std::getenv("TSAN_OPTIONS");
  std::vector<std::pair<std::string, std::string>> env = {
      {"TSAN_OPTIONS", std::string(tsan ? tsan : "") + ":atexit_sleep_ms=0"}};

  testing::ProgramPane pane;
  ASSERT_TRUE(pane.start(testing::ResolverNamespace::launcher(),
                         {.args = space.launcher_args(QUORVANE_BINARY, args), .env = std::move(env)}));
  ASSERT_TRUE(pane.wait_for_raw());
  ASSERT_TRUE(server.wait_for_query()) << "the program never asked the name server";

  const auto exit = pane.wait_for_exit(pane.request_stop(GetParam().request));
  ASSERT_TRUE(exit) << "still running";
  EXPECT_EQ(exit->status, 0);
  EXPECT_LT(exit->after, testing::kPromptStop);
  EXPECT_EQ(pane.terminal_differences(), "");
  EXPECT_NE(pane.err().find("\nQuorvane stopped\n"), std::string::npos) << pane.err();
}

INSTANTIATE_TEST_SUITE_P(Tmux, StalledLookup,
                         ::testing::Values(StalledLookupCase{"websocket_after_q",
                                                             {"--websocket-url", "ws://localhost:9/x"},
                                                             testing::StopRequest::QuitKey},
                                           StalledLookupCase{"websocket_tls_after_sigterm",
                                                             {"--websocket-url", "wss://localhost:9/x"},
                                                             testing::StopRequest::Sigterm},
                                           StalledLookupCase{"quic_after_q",
                                                             {"--protocol", "quic", "--quic-url", "quic://localhost:9"},
                                                             testing::StopRequest::QuitKey},
                                           StalledLookupCase{"quic_after_sigterm",
                                                             {"--protocol", "quic", "--quic-url", "quic://localhost:9"},
                                                             testing::StopRequest::Sigterm}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane::driver
