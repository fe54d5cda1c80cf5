#pragma once
// One WebSocket connection from its start to its end, over plain TCP or
// TLS: the connection body of WsConsumer. Defined in ws_session_body.hpp
// and compiled once per stream type (ws_session_plain.cpp,
// ws_session_tls.cpp).

#include <boost/asio/awaitable.hpp>

#include "tools/quorvane-core/src/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer_loop.hpp"
#include "tools/quorvane-core/src/shutdown_signal.hpp"
#include "tools/quorvane-core/src/ws_stream.hpp"
#include "tools/quorvane-core/src/ws_url.hpp"

namespace boost::asio::ssl {
class context;
}

namespace quorvane::ws_consumer {

// `tls` is used for a TlsStream only.
template <class Stream>
boost::asio::awaitable<ConnectionResult> session(const WsEndpoint& endpoint, boost::asio::ssl::context* tls,
                                                 EventSender& event_tx, ShutdownReceiver& shutdown_rx);

extern template boost::asio::awaitable<ConnectionResult> session<PlainStream>(const WsEndpoint&,
                                                                              boost::asio::ssl::context*, EventSender&,
                                                                              ShutdownReceiver&);
extern template boost::asio::awaitable<ConnectionResult> session<TlsStream>(const WsEndpoint&,
                                                                            boost::asio::ssl::context*, EventSender&,
                                                                            ShutdownReceiver&);

}  // namespace quorvane::ws_consumer
