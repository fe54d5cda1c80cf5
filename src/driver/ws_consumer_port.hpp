#pragma once
// The alert service's WebSocket client as the driver's consumer.

#include <string>

#include "src/driver/consumer.hpp"

namespace quorvane::main {

// Runs a WsConsumer for `url` (which already carries the API key).
ConsumerPtr make_ws_consumer(std::string url);

}  // namespace quorvane::main
