// The driver's texts: the banner and the news time.

#include <gtest/gtest.h>

#include <chrono>

#include "models/rfc3339_write.hpp"
#include "src/driver/banner.hpp"

namespace quorvane::driver {
namespace {

struct TimeCase {
  std::uint32_t nanoseconds;
  const char* text;
};

TEST(NewsTimeText, IsRfc3339InUtcWithTheShortestFraction) {
  using namespace std::chrono;
  const sys_seconds at = sys_days{year{2024} / March / 8} + 14h + 30min;
  const TimeCase cases[] = {
      {0, "2024-03-08T14:30:00+00:00"},
      {250000000, "2024-03-08T14:30:00.250+00:00"},
      {1000, "2024-03-08T14:30:00.000001+00:00"},
      {1, "2024-03-08T14:30:00.000000001+00:00"},
      {123456789, "2024-03-08T14:30:00.123456789+00:00"},
      {120000, "2024-03-08T14:30:00.000120+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_utc({at, c.nanoseconds}), c.text) << c.nanoseconds;
  EXPECT_EQ(rfc3339_utc({sys_days{year{1999} / December / 31} + 23h + 59min + 59s, 0}), "1999-12-31T23:59:59+00:00");
}

struct BannerCase {
  const char* name;
  std::optional<std::string> websocket_url;
  std::optional<std::string> api_key;
  std::string protocol;
  std::string rabbitmq_url;
  const char* connection_line;
};

TEST(Banner, ShowsTheChosenConnectionWithoutSecrets) {
  const BannerCase cases[] = {
      {"quic_with_key", "wss://h/a", "k3y", "quic", "", "Connection: QUIC (quic://q:4433) (with auth)"},
      {"quic_empty_key", std::nullopt, "", "quic", "", "Connection: QUIC (quic://q:4433) (with auth)"},
      {"quic_without_key", std::nullopt, std::nullopt, "quic", "", "Connection: QUIC (quic://q:4433)"},
      {"capital_quic_is_not_quic", "wss://h/a", std::nullopt, "QUIC", "", "Connection: WebSocket (wss://h/a)"},
      {"websocket_with_key", "wss://h/a?api_key=k3y", "k3y", "ws", "", "Connection: WebSocket (wss://h/a (with auth))"},
      {"websocket_empty_key", "wss://h/a?x=1", "", "ws", "", "Connection: WebSocket (wss://h/a (with auth))"},
      {"websocket_own_query", "wss://h/a?x=1", std::nullopt, "ws", "", "Connection: WebSocket (wss://h/a?x=1)"},
      {"websocket_password", "wss://u:pw@h/a", std::nullopt, "ws", "", "Connection: WebSocket (wss://u:***@h/a)"},
      {"empty_websocket_url", "", std::nullopt, "ws", "", "Connection: WebSocket ()"},
      {"websocket_key_in_capitals", "wss://h/a?API_KEY=k3y", std::nullopt, "ws", "",
       "Connection: WebSocket (wss://h/a?API_KEY=***)"},
      {"websocket_key_in_mixed_case", "wss://h/a?v=2&Api_Key=k3y", std::nullopt, "ws", "",
       "Connection: WebSocket (wss://h/a?v=2&Api_Key=***)"},
      {"websocket_key_in_the_fragment", "wss://h/a#api_key=k3y", std::nullopt, "ws", "",
       "Connection: WebSocket (wss://h/a#***)"},
      {"websocket_fragment_with_key", "wss://h/a#x?api_key=k3y", "k3y", "ws", "",
       "Connection: WebSocket (wss://h/a#*** (with auth))"},
      {"rabbitmq_fragment", std::nullopt, std::nullopt, "ws", "amqp://u:pw@b/%2f#k3y",
       "Connection: RabbitMQ (amqp://u:***@b/%2f#***)"},
      {"rabbitmq_password", std::nullopt, std::nullopt, " quic", "amqp://trader:secret@broker:5672/%2f",
       "Connection: RabbitMQ (amqp://trader:***@broker:5672/%2f)"},
  };
  for (const auto& c : cases) {
    config::Config config;
    config.rabbitmq.url = c.rabbitmq_url;
    cli::EffectiveConnection connection{c.websocket_url, c.api_key, c.protocol, "quic://q:4433"};
    EXPECT_EQ(driver::banner_text("conf.toml", config, connection),
              std::string("Starting Quorvane\nConfig: conf.toml\n") + c.connection_line + "\n\n")
        << c.name;
  }
}

}  // namespace
}  // namespace quorvane::driver
