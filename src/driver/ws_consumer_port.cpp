#include "src/driver/ws_consumer_port.hpp"

#include <utility>

#include "tools/quorvane-core/src/ws_consumer.hpp"

namespace quorvane::main {

namespace {

class WsConsumerPort final : public Consumer {
 public:
  explicit WsConsumerPort(std::string url) : consumer_(std::move(url)) {}

  // The client never fails: it retries until the shutdown signal stops it.
  boost::asio::awaitable<AppResult<void>> run(EventSender event_tx, ShutdownReceiver shutdown_rx) override {
    co_await consumer_.run(std::move(event_tx), std::move(shutdown_rx));
    co_return AppResult<void>{};
  }

 private:
  WsConsumer consumer_;
};

}  // namespace

ConsumerPtr make_ws_consumer(std::string url) { return std::make_unique<WsConsumerPort>(std::move(url)); }

}  // namespace quorvane::main
