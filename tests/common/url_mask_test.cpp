#include <gtest/gtest.h>

#include <string>

#include "agents/common/src/url_mask.hpp"

namespace quorvane {
namespace {

struct MaskCase {
  std::string url;
  std::string shown;
};

TEST(MaskUrl, HidesPasswordsAndApiKeys) {
  const MaskCase cases[] = {
      // No secret: unchanged.
      {"amqp://broker:5672/%2f", "amqp://broker:5672/%2f"},
      {"wss://alerts.example/api/ws/alerts", "wss://alerts.example/api/ws/alerts"},
      {"amqp://guest@broker/", "amqp://guest@broker/"},
      {"", ""},
      // The password, and nothing else, becomes ***.
      {"amqp://trader:secret@broker:5672/desk", "amqp://trader:***@broker:5672/desk"},
      {"amqps://:secret@broker", "amqps://:***@broker"},
      {"amqp://trader:@broker/", "amqp://trader:@broker/"},
      // "@" and an unencoded "/" inside the password.
      {"amqp://u:p@ss@host/", "amqp://u:***@host/"},
      {"amqp://u:ab/cd@host/", "amqp://u:***@host/"},
      {"amqp://u:a:b@host/", "amqp://u:***@host/"},
      // An "@" in the path may take the path with it; the password never shows.
      {"amqp://u:pw@host/v@host", "amqp://u:***@host"},
      // An "@" after the query does not end the user information.
      {"wss://host/x?email=a@b", "wss://host/x?email=a@b"},
      {"wss://u:pw@host/x?email=a@b", "wss://u:***@host/x?email=a@b"},
      // Without a scheme the text is read as an authority.
      {"trader:secret@broker:5672", "trader:***@broker:5672"},
      {"broker:5672", "broker:5672"},
      // api_key values in the query.
      {"wss://h/ws?api_key=s3cr3t", "wss://h/ws?api_key=***"},
      {"wss://h/ws?a=1&api_key=s3cr3t&b=2", "wss://h/ws?a=1&api_key=***&b=2"},
      {"wss://h/ws?api_key=x&api_key=y", "wss://h/ws?api_key=***&api_key=***"},
      {"wss://h/ws?api_key=s3cr3t#top", "wss://h/ws?api_key=***#***"},
      {"wss://h/ws?my_api_key=x&api_keys=y", "wss://h/ws?my_api_key=x&api_keys=y"},
      {"wss://u:pw@h/ws?api_key=k", "wss://u:***@h/ws?api_key=***"},
      // The key's name in any case, and with percent-encoded characters.
      {"wss://h/ws?API_KEY=s3cr3t", "wss://h/ws?API_KEY=***"},
      {"wss://h/ws?a=1&Api_Key=s3cr3t", "wss://h/ws?a=1&Api_Key=***"},
      {"wss://h/ws?api%5Fkey=s3cr3t&%61PI%5fKEY=s3cr3t", "wss://h/ws?api%5Fkey=***&%61PI%5fKEY=***"},
      {"wss://h/ws?api%5key=x&api_key%=y&api_ke=z", "wss://h/ws?api%5key=x&api_key%=y&api_ke=z"},
      // A fragment is never shown: it may hold a key, and it is never sent.
      {"wss://h/ws#api_key=s3cr3t", "wss://h/ws#***"},
      {"wss://h/ws#s3cr3t?api_key=x", "wss://h/ws#***"},
      {"wss://u:pw@h/ws?v=2#s3cr3t", "wss://u:***@h/ws?v=2#***"},
      {"wss://h/ws?v=2#", "wss://h/ws?v=2#"},
      {"amqp://u:pw@broker/%2f#s3cr3t", "amqp://u:***@broker/%2f#***"},
      // A "://" inside the query is no scheme.
      {"h/ws?api_key=k&next=http://a:b@c", "h/ws?api_key=***&next=http://a:b@c"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_url(c.url), c.shown) << c.url;
}

TEST(WithoutQuery, CutsAtTheFirstQuestionMark) {
  EXPECT_EQ(without_query("wss://h/ws?api_key=k&x=?"), "wss://h/ws");
  EXPECT_EQ(without_query("wss://h/ws?"), "wss://h/ws");
  EXPECT_EQ(without_query("wss://h/ws"), "wss://h/ws");
}

// The forms the program prints: the banner's WebSocket line cuts the query
// when an API key was given, the WebSocket client logs up to the first
// "?", the broker URL shows user, host, port and path as configured.
TEST(MaskUrl, BannerAndLogForms) {
  auto banner_websocket = [](std::string_view url, bool with_key) {
    return with_key ? mask_url(without_query(url)) + " (with auth)" : mask_url(url);
  };
  EXPECT_EQ(banner_websocket("wss://h/api/ws/alerts?api_key=k3y", true), "wss://h/api/ws/alerts (with auth)");
  EXPECT_EQ(banner_websocket("wss://h/api/ws/alerts?v=2&api_key=k3y", true), "wss://h/api/ws/alerts (with auth)");
  EXPECT_EQ(banner_websocket("wss://h/api/ws/alerts?v=2", false), "wss://h/api/ws/alerts?v=2");
  // A key typed into the URL itself is masked even without a separate key.
  EXPECT_EQ(banner_websocket("wss://h/api/ws/alerts?api_key=typed", false), "wss://h/api/ws/alerts?api_key=***");
  EXPECT_EQ(banner_websocket("wss://u:pw@h/ws?api_key=k", true), "wss://u:***@h/ws (with auth)");
  EXPECT_EQ(banner_websocket("wss://h/ws#api_key=typed", false), "wss://h/ws#***");
  EXPECT_EQ(banner_websocket("wss://h/ws#frag?api_key=k", true), "wss://h/ws#*** (with auth)");

  EXPECT_EQ("Connecting to WebSocket: " + mask_url(without_query("wss://h/ws?api_key=k")),
            "Connecting to WebSocket: wss://h/ws");
  EXPECT_EQ("Connecting to WebSocket: " + mask_url(without_query("wss://h/ws#api_key=k")),
            "Connecting to WebSocket: wss://h/ws#***");
  EXPECT_EQ("Connecting to RabbitMQ: " + mask_url("amqp://trader:secret@broker:5672/%2f"),
            "Connecting to RabbitMQ: amqp://trader:***@broker:5672/%2f");
}

}  // namespace
}  // namespace quorvane
