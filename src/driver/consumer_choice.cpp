#include "src/driver/consumer_choice.hpp"

#include <memory>

#include "agents/common/src/log.hpp"
#include "agents/common/src/url_mask.hpp"
#include "tools/quorvane-core/src/quic/quic_consumer.hpp"
#include "tools/quorvane-core/src/ws/ws_consumer.hpp"

namespace quorvane::driver {

namespace {

constexpr std::string_view kQuicProtocol = "quic";

}  // namespace

ConsumerKind consumer_kind(const cli::EffectiveConnection& connection) {
  if (connection.protocol == kQuicProtocol) return ConsumerKind::Quic;
  if (connection.websocket_url) return ConsumerKind::WebSocket;
  return ConsumerKind::Broker;
}

// The consumers plug in here as they arrive; until then choosing one ends
// start-up with an error that names it (the broker's, for now).
boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> choose_consumer(const config::Config& config,
                                                                         const cli::EffectiveConnection& connection) {
  (void)config;
  switch (consumer_kind(connection)) {
    case ConsumerKind::Quic:
      log::info("Using QUIC consumer ({})", mask_url(connection.quic_url));
      co_return consumer::ConsumerPtr(std::make_unique<quic::QuicConsumer>(connection.quic_url, connection.api_key));
    case ConsumerKind::WebSocket:
      log::info("Using WebSocket consumer");
      co_return consumer::ConsumerPtr(std::make_unique<ws::WsConsumer>(*connection.websocket_url));
    case ConsumerKind::Broker: break;
  }
  co_return fail(AppError("The RabbitMQ consumer is not available yet").context("Failed to create alert consumer"));
}

}  // namespace quorvane::driver
