/*
 * Picks the consumer from the effective connection values. QUIC and WebSocket consumers are built
 * at once from the connection. The broker consumer is created asynchronously from the
 * configuration's rabbitmq settings and may fail. Each choice is logged.
 */
#include "src/driver/consumer_choice.hpp"

#include <memory>

#include "agents/common/src/log.hpp"
#include "agents/common/src/url_mask.hpp"
#include "tools/quorvane-core/src/broker/alert_consumer.hpp"
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

namespace quorvane::driver {

namespace {

constexpr std::string_view kQuicProtocol = "quic";
// The broker consumer's name: its queues are "quorvane-terminal" and on.
constexpr std::string_view kBrokerConsumerName = "terminal";

}  // namespace

ConsumerKind consumer_kind(const cli::EffectiveConnection& connection) {
  // The comparison is exact, so "QUIC" or " quic" fall through to the next rule.
  if (connection.protocol == kQuicProtocol) return ConsumerKind::Quic;
  // Presence, not content, decides here: an empty URL still selects WebSocket.
  if (connection.websocket_url) return ConsumerKind::WebSocket;
  return ConsumerKind::Broker;
}

boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> choose_consumer(const config::Config& config,
                                                                         const cli::EffectiveConnection& connection) {
  switch (consumer_kind(connection)) {
    case ConsumerKind::Quic:
      log::info("Using QUIC consumer ({})", mask_url(connection.quic_url));
      co_return consumer::ConsumerPtr(std::make_unique<quic::QuicConsumer>(connection.quic_url, connection.api_key));
    case ConsumerKind::WebSocket:
      log::info("Using WebSocket consumer");
      // consumer_kind returns WebSocket only when the URL is set, so this dereference has a value.
      co_return consumer::ConsumerPtr(std::make_unique<ws::WsConsumer>(*connection.websocket_url));
    case ConsumerKind::Broker: break;
  }
  // Only this path waits. Its error comes back with context and ends start-up instead of yielding
  // a consumer.
  AppResult<std::unique_ptr<broker::AlertConsumer>> made =
      co_await broker::AlertConsumer::create(config.rabbitmq.url, config.rabbitmq.alerts_exchange,
                                             std::string(kBrokerConsumerName), config.rabbitmq.prefetch_count);
  if (!made) co_return with_context(std::move(made), "Failed to create alert consumer");
  log::info("Consumer created for queue: {}", (*made)->queue_name());
  co_return consumer::ConsumerPtr(std::move(made).value());
}

}  // namespace quorvane::driver
