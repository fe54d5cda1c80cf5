/*
 * Turns the outcomes of a WebSocket connection's opening and receive loop into the AppError texts
 * the consumer logs. check_upgrade judges Beast's handshake response together with its error code,
 * and opening_timed_out names the step in which the opening's limit ran out. receive_error and
 * stall_error explain why an established connection ended.
 */
#include "tools/quorvane-core/src/ws/handshake.hpp"

#include <fmt/format.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/error.hpp>

#include "agents/common/src/seconds_text.hpp"

namespace quorvane::ws {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

AppError handshake_failed(std::string_view reason) {
  return AppError(fmt::format("WebSocket handshake failed: {}", reason));
}

}  // namespace

AppError opening_timed_out(OpeningStep step, const WsEndpoint& endpoint, std::chrono::nanoseconds limit) {
  std::string what;
  switch (step) {
    case OpeningStep::TcpConnect:
      // Only the TCP step names the host and port, as in "the TCP connection to host:443".
      what = fmt::format("the TCP connection to {}:{}", endpoint.host, endpoint.port);
      break;
    case OpeningStep::TlsHandshake: what = "the TLS handshake"; break;
    case OpeningStep::Upgrade: what = "the upgrade"; break;
  }
  // seconds_text renders the limit, giving "10 s" for the default opening limit.
  return AppError(fmt::format("WebSocket opening timed out after {}: {} did not complete", seconds_text(limit), what));
}

AppResult<void> check_upgrade(const websocket::response_type& response, const boost::system::error_code& error,
                              const WsEndpoint& endpoint, std::chrono::nanoseconds opening_limit) {
  // The opening's limit (basic_stream's expiry) ran out.
  if (error == boost::beast::error::timeout)
    return fail(opening_timed_out(OpeningStep::Upgrade, endpoint, opening_limit));
  // Beast fills the response only once it has parsed all of it; the
  // refusal of a parsed answer is upgrade_declined.
  if (error == websocket::error::upgrade_declined)
    return fail(
        AppError(fmt::format("HTTP error: {} {}", response.result_int(), http::obsolete_reason(response.result()))));
  // Any other error, such as a status line that could not be parsed, carries Beast's message and
  // no HTTP status.
  if (error) return fail(handshake_failed(error.message()));
  // The client offers neither extensions nor subprotocols, so either header in the answer means
  // the server broke the protocol.
  if (response.find(http::field::sec_websocket_extensions) != response.end())
    return fail(handshake_failed("the server accepted an extension that was not offered"));
  if (response.find(http::field::sec_websocket_protocol) != response.end())
    return fail(handshake_failed("the server chose a subprotocol that was not offered"));
  return {};
}

std::string status_text(const websocket::response_type& response) {
  // obsolete_reason gives the standard reason phrase for the code, not the one the server sent.
  return fmt::format("{} {}", response.result_int(), http::obsolete_reason(response.result()));
}

AppError receive_error(const boost::system::error_code& error, bool close_received) {
  // A close frame the caller saw, or Beast reporting the stream closed, both count as the server
  // closing. This is checked before any other error.
  if (close_received || error == websocket::error::closed) return AppError("Connection closed by server");
  // A FIN, with or without TLS's own close first.
  if (error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated)
    return AppError("WebSocket stream ended");
  // Any other failure keeps Beast's message.
  return AppError(fmt::format("WebSocket receive error: {}", error.message()));
}

AppError stall_error(Stall stall, const ConnectionTimes& times) {
  switch (stall) {
    case Stall::Silent:
      return AppError(fmt::format("WebSocket connection timed out: nothing received from the service for {}",
                                  seconds_text(times.dead_after)));
    // WriteStalled leaves the switch and falls through to the write-limit text below.
    case Stall::WriteStalled: break;
  }
  return AppError(
      fmt::format("WebSocket send timed out: the service took no data for {}", seconds_text(times.write_limit)));
}

}  // namespace quorvane::ws
