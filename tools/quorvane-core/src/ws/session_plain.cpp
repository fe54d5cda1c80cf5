// session() over plain TCP, in a file of its own: each stream type is a large
// instantiation, and apart they compile side by side.
// Under the sanitizers g++ 12 takes the results of the connection's steps
// (tuples in optionals, moved out of coroutine frames) for uninitialised;
// the warning is placed in the library headers, so it is off from the top.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "tools/quorvane-core/src/ws/session_body.hpp"

namespace quorvane::ws {

template boost::asio::awaitable<consumer::ConnectionResult> session<PlainStream>(const WsEndpoint&,
                                                                                 boost::asio::ssl::context*,
                                                                                 consumer::EventSender&,
                                                                                 async::ShutdownReceiver&);

}  // namespace quorvane::ws
