// What a WebSocket connection takes from its URL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {
namespace {

TEST(WsUrl, HostPortHeaderAndTarget) {
  struct Case {
    std::string url;
    bool tls;
    std::string host;
    bool address;
    std::uint16_t port;
    std::string host_header;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"ws://alerts.example.com/feed", false, "alerts.example.com", false, 80, "alerts.example.com", "/feed"},
      {"wss://alerts.example.com", true, "alerts.example.com", false, 443, "alerts.example.com", "/"},
      {"WSS://Alerts.Example.com:8443/a/b?x=1&api_key=k%2B", true, "Alerts.Example.com", false, 8443,
       "Alerts.Example.com:8443", "/a/b?x=1&api_key=k%2B"},
      {"ws://127.0.0.1:9001?api_key=k", false, "127.0.0.1", true, 9001, "127.0.0.1:9001", "/?api_key=k"},
      {"ws://[::1]:9002/feed%23part", false, "::1", true, 9002, "[::1]:9002", "/feed%23part"},
      {"wss://user:secret@host:/x", true, "host", false, 443, "host", "/x"},
      {"ws://us:p%40ss@127.0.0.1:4000/x", false, "127.0.0.1", true, 4000, "127.0.0.1:4000", "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto endpoint = ws::parse_ws_url(c.url);
    ASSERT_TRUE(endpoint) << endpoint.error().message();
    EXPECT_EQ(endpoint->tls, c.tls);
    EXPECT_EQ(endpoint->host, c.host);
    EXPECT_EQ(endpoint->host_is_address, c.address);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->host_header, c.host_header);
    EXPECT_EQ(endpoint->target, c.target);
  }
}

TEST(WsUrl, UnusableUrlsFailWithoutQuotingTheUrl) {
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"http://host/?api_key=hidden", "Invalid WebSocket URL: the scheme must be ws or wss"},
      {"wss host/?api_key=hidden", "Invalid WebSocket URL: not a URL"},
      {"", "Invalid WebSocket URL: not a URL"},
      {"ws:///path?api_key=hidden", "Invalid WebSocket URL: no host"},
      {"ws://host:0/?api_key=hidden", "Invalid WebSocket URL: the port must be a number from 1 to 65535"},
      {"ws://host:65536/?api_key=hidden", "Invalid WebSocket URL: the port must be a number from 1 to 65535"},
      {"ws://[v1.x]/?api_key=hidden", "Invalid WebSocket URL: no host"},
      // What is shown must be what is used: the masking cuts the password
      // at the last "@", a connection would go to the first.
      {"ws://us:PASSW0RD@127.0.0.1@127.0.0.1:4000/x",
       "Invalid WebSocket URL: an \"@\" in the user name or password must be written as %40"},
      {"ws://127.0.0.1:41495abc/x", "Invalid WebSocket URL: the port must be a number from 1 to 65535"},
      // A fragment is never sent: a key added after one (or typed into it)
      // would never arrive.
      {"ws://[::1]:9002/feed#part",
       "Invalid WebSocket URL: a fragment (\"#...\") is not allowed; write a \"#\" as %23"},
      {"wss://h/ws#x?api_key=hidden",
       "Invalid WebSocket URL: a fragment (\"#...\") is not allowed; write a \"#\" as %23"},
      {"wss://h/ws?v=1#", "Invalid WebSocket URL: a fragment (\"#...\") is not allowed; write a \"#\" as %23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto endpoint = ws::parse_ws_url(c.url);
    ASSERT_FALSE(endpoint);
    EXPECT_EQ(endpoint.error().message(), c.error);
  }
}

}  // namespace
}  // namespace quorvane::ws
