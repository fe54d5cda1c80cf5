#pragma once
// One WebSocket connection from its start to its end, over plain TCP or
// TLS: the connection body of WsConsumer, on a stream the caller built.
// Defined in session_body.hpp and compiled once per stream type
// (session_plain.cpp, session_tls.cpp).

#include <boost/asio/awaitable.hpp>

#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"
#include "tools/quorvane-core/src/consumer/consumer_loop.hpp"
#include "tools/quorvane-core/src/ws/connection_times.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"
#include "tools/quorvane-core/src/ws/url.hpp"

namespace quorvane::ws {

// Runs under the connection's cancellation (consumer::ConsumerLoop):
// success only when the shutdown signal stopped it.
template <class Stream>
boost::asio::awaitable<consumer::ConnectionResult> session(Stream& ws, const WsEndpoint& endpoint,
                                                           const ConnectionTimes& times,
                                                           consumer::EventSender& event_tx,
                                                           const async::ShutdownReceiver& shutdown_rx);

extern template boost::asio::awaitable<consumer::ConnectionResult> session<PlainStream>(PlainStream&, const WsEndpoint&,
                                                                                        const ConnectionTimes&,
                                                                                        consumer::EventSender&,
                                                                                        const async::ShutdownReceiver&);
extern template boost::asio::awaitable<consumer::ConnectionResult> session<TlsStream>(TlsStream&, const WsEndpoint&,
                                                                                      const ConnectionTimes&,
                                                                                      consumer::EventSender&,
                                                                                      const async::ShutdownReceiver&);

}  // namespace quorvane::ws
