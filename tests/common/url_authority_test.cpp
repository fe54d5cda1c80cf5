// The host and port that the WebSocket and broker URL parsers share, and
// the faults they word each in their own texts.
#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include <optional>
#include <string>

#include "agents/common/src/url_authority.hpp"

namespace quorvane {
namespace {

boost::urls::url_view view_of(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  EXPECT_TRUE(parsed) << url;
  return *parsed;
}

TEST(UrlAuthority, HostAndPort) {
  struct Case {
    std::string url;
    std::string host;
    bool address;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"ws://alerts.example.com/feed", "alerts.example.com", false, std::nullopt},
      {"amqp://127.0.0.1:9001", "127.0.0.1", true, 9001},
      {"ws://[::1]:65535/feed", "::1", true, 65535},
      {"amqps://user:pw@broker:/x", "broker", false, std::nullopt},  // an empty port: the scheme's own
      {"ws://h%41st:1/", "hAst", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const boost::urls::url_view view = view_of(c.url);
    EXPECT_EQ(path_after_authority_fault(view), std::nullopt);
    auto authority = url_authority(view);
    ASSERT_TRUE(authority);
    EXPECT_EQ(authority->host, c.host);
    EXPECT_EQ(authority->host_is_address, c.address);
    EXPECT_EQ(authority->port, c.port);
  }
}

TEST(UrlAuthority, Faults) {
  struct Case {
    std::string url;
    std::optional<AuthorityFault> path_fault;
    std::optional<AuthorityFault> authority_fault;  // nothing: the authority is usable
  };
  const Case cases[] = {
      // The masked URL is cut at the last "@", a connection at the first.
      {"amqp://u:p@ss@broker/", AuthorityFault::AtInUserInfo, std::nullopt},
      {"ws://us:PASSW0RD@127.0.0.1@127.0.0.1:4000/x", AuthorityFault::AtInUserInfo, std::nullopt},
      {"ws://127.0.0.1:41495abc/x", AuthorityFault::TextAfterPort, std::nullopt},
      {"ws:///path", std::nullopt, AuthorityFault::NoHost},
      {"amqp:/path", std::nullopt, AuthorityFault::NoHost},
      {"ws://[v1.x]/", std::nullopt, AuthorityFault::NoHost},
      {"amqp://broker:0/", std::nullopt, AuthorityFault::BadPort},
      {"amqp://broker:65536/", std::nullopt, AuthorityFault::BadPort},
      {"ws://host:99999999999999999999/", std::nullopt, AuthorityFault::BadPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const boost::urls::url_view view = view_of(c.url);
    EXPECT_EQ(path_after_authority_fault(view), c.path_fault);
    auto authority = url_authority(view);
    EXPECT_EQ(authority ? std::nullopt : std::optional(authority.error()), c.authority_fault);
  }
}

}  // namespace
}  // namespace quorvane
