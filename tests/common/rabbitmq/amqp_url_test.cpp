#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/common/src/rabbitmq/amqp_url.hpp"
#include "agents/common/src/url_mask.hpp"

namespace quorvane::rabbitmq {
namespace {

struct Accepted {
  std::string url;
  bool tls;
  std::string host;
  std::uint16_t port;
  std::string vhost;
  std::string user;
  std::string password;
};

TEST(AmqpUrl, WhatAUrlConnectsToAndAsWhom) {
  const std::vector<Accepted> cases = {
      {"amqp://broker", false, "broker", 5672, "/", "guest", "guest"},
      {"amqps://broker", true, "broker", 5671, "/", "guest", "guest"},
      {"AMQP://broker:1234/", false, "broker", 1234, "/", "guest", "guest"},
      {"amqp://broker:/%2f", false, "broker", 5672, "/", "guest", "guest"},
      {"amqp://broker/%2F", false, "broker", 5672, "/", "guest", "guest"},
      {"amqp://broker/desk", false, "broker", 5672, "desk", "guest", "guest"},
      {"amqp://broker/%2Fdesk%20one", false, "broker", 5672, "/desk one", "guest", "guest"},
      {"amqp://trader:s3cret@10.0.0.5:5673/desk", false, "10.0.0.5", 5673, "desk", "trader", "s3cret"},
      {"amqps://[::1]:5671/", true, "::1", 5671, "/", "guest", "guest"},
      // A percent-encoded "@" or ":" belongs to the password.
      {"amqp://trader:p%40ss%3Aword@broker/", false, "broker", 5672, "/", "trader", "p@ss:word"},
      {"amqp://tr%40der:pw@broker/", false, "broker", 5672, "/", "tr@der", "pw"},
      // A user without a password does not become guest.
      {"amqp://trader@broker/", false, "broker", 5672, "/", "trader", ""},
      {"amqp://trader:@broker/", false, "broker", 5672, "/", "trader", ""},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.url);
    const auto target = parse_amqp_url(c.url);
    ASSERT_TRUE(target) << target.error();
    EXPECT_EQ(target->tls, c.tls);
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->vhost, c.vhost);
    EXPECT_EQ(target->user, c.user);
    EXPECT_EQ(target->password, c.password);
    EXPECT_EQ(target->heartbeat_seconds, 60);
    EXPECT_EQ(target->connect_timeout, std::chrono::milliseconds(10000));
  }
}

TEST(AmqpUrl, TheQuerySetsConnectionSettings) {
  const auto target =
      parse_amqp_url("amqp://broker/?heartbeat=0&connection_timeout=2500&channel_max=16&frame_max=65536");
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(target->heartbeat_seconds, 0);
  EXPECT_EQ(target->connect_timeout, std::chrono::milliseconds(2500));
  EXPECT_EQ(target->channel_max, 16);
  EXPECT_EQ(target->frame_max, 65536u);
}

TEST(AmqpUrl, RefusalsNeverQuoteTheUrl) {
  struct Refused {
    std::string url;
    std::string reason;
  };
  const std::vector<Refused> cases = {
      {"", "not a URL"},
      {"broker:5672", "the scheme must be amqp or amqps"},
      {"http://broker/", "the scheme must be amqp or amqps"},
      {"amqp:/path", "no host"},
      {"amqp://", "no host"},
      {"amqp://u:p@ss@broker/", "an \"@\" in the user name or password must be written as %40"},
      {"amqp://broker:0/", "the port must be a number from 1 to 65535"},
      {"amqp://broker:65536/", "the port must be a number from 1 to 65535"},
      {"amqp://broker:56x/", "the port must be a number from 1 to 65535"},
      {"amqp://broker/a/b", "the virtual host is one path segment; write a \"/\" in it as %2F"},
      {"amqp://broker//", "the virtual host is one path segment; write a \"/\" in it as %2F"},
      {"amqp://u:pass%00word@broker/", "%00 is not allowed"},
      {"amqp://broker/#top", "a fragment (\"#\") has no meaning here"},
      {"amqp://broker/?verify=verify_none",
       "the query may only set heartbeat, connection_timeout, channel_max and frame_max"},
      {"amqp://broker/?heartbeat=70000", "heartbeat must be a number of seconds from 0 to 65535"},
      {"amqp://broker/?heartbeat", "heartbeat must be a number of seconds from 0 to 65535"},
      {"amqp://broker/?connection_timeout=0",
       "connection_timeout must be a number of milliseconds from 1 to 4294967295"},
      {"amqp://broker/?frame_max=100", "frame_max must be a number of bytes from 4096 to 2147483647"},
      {"amqp://broker/?channel_max=1&channel_max=2", "a query parameter is given twice"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.url);
    const auto target = parse_amqp_url(c.url);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error(), "invalid broker URL: " + c.reason);
  }
}

// What the log shows is what is used: every URL the parser accepts masks
// to the same user, host, port and vhost, and never shows the password.
TEST(AmqpUrl, TheMaskedUrlNamesWhatIsUsed) {
  struct Shown {
    std::string url;
    std::string masked;
  };
  const std::vector<Shown> cases = {
      {"amqp://trader:s3cret@broker:5672/desk", "amqp://trader:***@broker:5672/desk"},
      {"amqp://trader:p%40ss@broker/", "amqp://trader:***@broker/"},
      {"amqp://trader@broker/", "amqp://trader@broker/"},
      {"amqps://broker/%2f", "amqps://broker/%2f"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.url);
    ASSERT_TRUE(parse_amqp_url(c.url));
    EXPECT_EQ(mask_url(c.url), c.masked);
  }
  // The one URL the two would read apart is refused.
  EXPECT_FALSE(parse_amqp_url("amqp://u:p@ss@host/"));
  EXPECT_EQ(mask_url("amqp://u:p@ss@host/"), "amqp://u:***@host/");
}

}  // namespace
}  // namespace quorvane::rabbitmq
