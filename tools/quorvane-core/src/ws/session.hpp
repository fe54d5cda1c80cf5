#pragma once
// One WebSocket connection from its start to its end, over plain TCP or
// TLS: the connection body of WsConsumer. Defined in session_body.hpp
// and compiled once per stream type (session_plain.cpp,
// session_tls.cpp).

#include <boost/asio/awaitable.hpp>

#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace boost::asio::ssl {
class context;
}

namespace quorvane::ws {

// `tls` is used for a TlsStream only.
template <class Stream>
boost::asio::awaitable<consumer::ConnectionResult> session(const WsEndpoint& endpoint, boost::asio::ssl::context* tls,
                                                           consumer::EventSender& event_tx,
                                                           async::ShutdownReceiver& shutdown_rx);

extern template boost::asio::awaitable<consumer::ConnectionResult> session<PlainStream>(const WsEndpoint&,
                                                                                        boost::asio::ssl::context*,
                                                                                        consumer::EventSender&,
                                                                                        async::ShutdownReceiver&);
extern template boost::asio::awaitable<consumer::ConnectionResult> session<TlsStream>(const WsEndpoint&,
                                                                                      boost::asio::ssl::context*,
                                                                                      consumer::EventSender&,
                                                                                      async::ShutdownReceiver&);

}  // namespace quorvane::ws
