#pragma once
// Start-up's choice of the one consumer.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>

#include "agents/common/src/app_error.hpp"
#include "src/cli/settings.hpp"
#include "tools/quorvane-core/src/config/config.hpp"
#include "tools/quorvane-core/src/consumer/consumer.hpp"

namespace quorvane::driver {

// The choice from the merged configuration and the effective connection
// values. It runs on the main thread and may wait (the broker is connected
// here); a failure ends start-up.
using ConsumerChoice = std::function<boost::asio::awaitable<AppResult<consumer::ConsumerPtr>>(
    const config::Config&, const cli::EffectiveConnection&)>;

enum class ConsumerKind : std::uint8_t { Quic, WebSocket, Broker };

// Protocol exactly "quic" (no trimming, no case folding) selects QUIC, else
// a WebSocket URL (even an empty one) selects WebSocket, else the broker.
ConsumerKind consumer_kind(const cli::EffectiveConnection& connection);

// The program's choice, by consumer_kind().
boost::asio::awaitable<AppResult<consumer::ConsumerPtr>> choose_consumer(const config::Config& config,
                                                                         const cli::EffectiveConnection& connection);

}  // namespace quorvane::driver
