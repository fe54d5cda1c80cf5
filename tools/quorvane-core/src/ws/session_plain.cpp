// session() over plain TCP, in a file of its own: each stream type is a large
// instantiation, and apart they compile side by side.

#include "tools/quorvane-core/src/ws/session_body.hpp"

namespace quorvane::ws {

template boost::asio::awaitable<consumer::ConnectionResult> session<PlainStream>(PlainStream&, const WsEndpoint&,
                                                                                 const ConnectionTimes&,
                                                                                 consumer::EventSender&,
                                                                                 const async::ShutdownReceiver&);

}  // namespace quorvane::ws
