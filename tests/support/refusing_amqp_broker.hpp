#pragma once
// A hostile AMQP peer on 127.0.0.1: it speaks just enough of the opening
// handshake (the protocol header, Connection.Start, the client's
// Connection.Start-Ok) to refuse the login with a Connection.Close whose
// reply text it was given, byte for byte, as a broker or a man in the
// middle of plain amqp:// can. No real broker sends an arbitrary reply
// text, so no real one can stand in for it.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/support/silent_listener.hpp"

namespace quorvane::testing {

class RefusingAmqpBroker {
 public:
  // Refuses every connection with `reply_code` and `reply_text` (at most
  // 255 bytes, as AMQP's short string).
  RefusingAmqpBroker(std::uint16_t reply_code, std::string reply_text);
  ~RefusingAmqpBroker();
  RefusingAmqpBroker(const RefusingAmqpBroker&) = delete;
  RefusingAmqpBroker& operator=(const RefusingAmqpBroker&) = delete;

  int port() const { return listener_.port(); }
  // How many clients it has refused so far.
  int refused() const { return refused_.load(); }

 private:
  void serve();
  void refuse(int fd);

  std::uint16_t reply_code_;
  std::string reply_text_;
  SilentListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

}  // namespace quorvane::testing
