/*
 * Builds the connection's strand executor, turns on TCP options for the socket under a stream, and
 * renders a server's close frame for the log. Both keepalive setters share one template, so the
 * plain socket and basic_stream's socket get the same options.
 */
#include "tools/quorvane-core/src/ws/stream.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/socket_base.hpp>

#include <string_view>

namespace quorvane::ws {

namespace {

using KeepaliveIdle = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>;
using KeepaliveInterval = boost::asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>;

template <class Socket>
bool set_keepalive(Socket& socket) {
  boost::system::error_code error;
  // A no-delay failure is cleared so it does not count against keep-alive; each later option is
  // set only while the ones before it succeeded.
  socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
  error.clear();
  socket.set_option(boost::asio::socket_base::keep_alive(true), error);
  if (!error) socket.set_option(KeepaliveIdle(static_cast<int>(kKeepaliveIdle.count())), error);
  if (!error) socket.set_option(KeepaliveInterval(static_cast<int>(kKeepaliveInterval.count())), error);
  return !error;
}

}  // namespace

ConnectionExecutor connection_executor(const boost::asio::any_io_executor& executor) {
  // A strand already in the executor is reused, so the connection stays on the task's own strand
  // instead of a new strand wrapped around it.
  if (const auto* strand = executor.target<ConnectionStrand>()) return ConnectionExecutor(*strand);
  return ConnectionExecutor(boost::asio::make_strand(executor));
}

bool set_tcp_keepalive(boost::asio::ip::tcp::socket& socket) { return set_keepalive(socket); }

bool set_tcp_keepalive(ConnectionTcp::socket_type& socket) { return set_keepalive(socket); }

std::string close_frame_text(const boost::beast::websocket::close_reason& reason) {
  if (reason.code == boost::beast::websocket::close_code::none) return "None";
  // The reason is printed in fmt's debug form, quoted and escaped.
  return fmt::format("Some(CloseFrame {{ code: {}, reason: {:?} }})", static_cast<unsigned>(reason.code),
                     std::string_view(reason.reason.data(), reason.reason.size()));
}

}  // namespace quorvane::ws
