#include "tools/quorvane-core/src/ws/stream.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/rand.h>

#include <boost/asio/socket_base.hpp>

#include <random>
#include <string_view>

namespace quorvane::ws {

namespace {

using KeepaliveIdle = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
using KeepaliveInterval = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;

constexpr std::uint8_t kFinClose = 0x88;
constexpr std::uint8_t kMaskedEmpty = 0x80;

template <class Socket>
bool set_keepalive(Socket& socket) {
  boost::system::error_code error;
  socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
  error.clear();
  socket.set_option(boost::asio::socket_base::keep_alive(true), error);
  if (!error) socket.set_option(KeepaliveIdle(static_cast<int>(kKeepaliveIdle.count())), error);
  if (!error) socket.set_option(KeepaliveInterval(static_cast<int>(kKeepaliveInterval.count())), error);
  return !error;
}

}  // namespace

ConnectionExecutor connection_executor(const boost::asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<ConnectionStrand>()) return ConnectionExecutor(*strand);
  return ConnectionExecutor(boost::asio::make_strand(executor));
}

bool set_tcp_keepalive(boost::asio::ip::tcp::socket& socket) { return set_keepalive(socket); }

bool set_tcp_keepalive(ConnectionTcp::socket_type& socket) { return set_keepalive(socket); }

std::string close_frame_text(const boost::beast::websocket::close_reason& reason) {
  if (reason.code == boost::beast::websocket::close_code::none) return "None";
  return fmt::format("Some(CloseFrame {{ code: {}, reason: {:?} }})", static_cast<unsigned>(reason.code),
                     std::string_view(reason.reason.data(), reason.reason.size()));
}

std::array<std::uint8_t, 6> empty_close_frame() {
  std::array<std::uint8_t, 6> frame{kFinClose, kMaskedEmpty, 0, 0, 0, 0};
  if (RAND_bytes(frame.data() + 2, 4) != 1) {
    std::random_device random;
    for (std::size_t i = 2; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(random());
  }
  return frame;
}

}  // namespace quorvane::ws
