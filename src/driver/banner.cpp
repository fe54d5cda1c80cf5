/*
 * Builds the start-up banner text: a fixed heading, the configuration path, then one connection
 * line chosen by the same consumer_kind rule that picks the consumer, with each URL masked.
 */
#include "src/driver/banner.hpp"

#include <fmt/format.h>

#include "agents/common/src/url_mask.hpp"
#include "src/driver/consumer_choice.hpp"

namespace quorvane::driver {

std::string banner_text(std::string_view config_path, const config::Config& config,
                        const cli::EffectiveConnection& connection) {
  std::string text = fmt::format("Starting Quorvane\nConfig: {}\n", config_path);
  const bool with_auth = connection.api_key.has_value();
  switch (consumer_kind(connection)) {
    case ConsumerKind::Quic:
      fmt::format_to(std::back_inserter(text), "Connection: QUIC ({}){}\n", mask_url(connection.quic_url),
                     with_auth ? " (with auth)" : "");
      break;
    case ConsumerKind::WebSocket: {
      const std::string& url = *connection.websocket_url;
      // With an API key the WebSocket URL is cut at its query before masking and marked as
      // authenticated; without one the whole URL is masked.
      const std::string shown = with_auth ? fmt::format("{} (with auth)", mask_url(without_query(url))) : mask_url(url);
      fmt::format_to(std::back_inserter(text), "Connection: WebSocket ({})\n", shown);
      break;
    }
    case ConsumerKind::Broker:
      fmt::format_to(std::back_inserter(text), "Connection: RabbitMQ ({})\n", mask_url(config.rabbitmq.url));
      break;
  }
  text += "\n";
  return text;
}

}  // namespace quorvane::driver
