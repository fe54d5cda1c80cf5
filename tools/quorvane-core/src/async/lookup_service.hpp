#pragma once
// Name lookups for name_lookup.hpp, each on a thread of its own that
// nobody joins, as a service of the execution context the caller runs on.
//
// Why not Asio's resolver service: it runs getaddrinfo on a thread of its
// own and joins that thread when its context goes, so destroying a context
// during a lookup that gets no answer (a program being stopped behind a
// dead name server) waits for getaddrinfo, as long as the resolver's
// time-outs and attempts allow. Here the context goes at once: its shutdown
// drops the handlers of callers still waiting, and closes the way back, so
// an answer that comes later lands nowhere and its thread just ends. A
// lookup that nobody waits for any more costs its thread and its request
// until getaddrinfo returns.
//
//   const LookupAnswer answer = co_await async_look_up(executor, std::move(request), asio::use_awaitable);
//
// The answer is posted to `executor`, and the handler then runs on its
// associated executor (for a coroutine, the same one). A cancellation (any
// type) completes it at once with operation_aborted, and the lookup's
// answer is then dropped. The cancellation must be emitted on `executor`,
// as Asio's own operations require of theirs.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

#include <memory>
#include <utility>

#include "tools/quorvane-core/src/async/system_lookup.hpp"

namespace quorvane::async {

class LookupService : public boost::asio::execution_context::service {
 public:
  using Handler = boost::asio::any_completion_handler<void(LookupAnswer)>;

  static boost::asio::execution_context::id id;

  explicit LookupService(boost::asio::execution_context& context);
  ~LookupService() override;

  void start(const boost::asio::any_io_executor& executor, LookupRequest request, Handler handler);

  // The state shared with the lookups' threads (lookup_service.cpp).
  struct Gate;

 private:
  void shutdown() override;

  std::shared_ptr<Gate> gate_;
};

template <class CompletionToken>
auto async_look_up(const boost::asio::any_io_executor& executor, LookupRequest request, CompletionToken&& token) {
  LookupService& service =
      boost::asio::use_service<LookupService>(boost::asio::query(executor, boost::asio::execution::context));
  return boost::asio::async_initiate<CompletionToken, void(LookupAnswer)>(
      [](auto handler, LookupService* lookups, const boost::asio::any_io_executor& on, LookupRequest asked) {
        lookups->start(on, std::move(asked), LookupService::Handler(std::move(handler)));
      },
      token, &service, executor, std::move(request));
}

}  // namespace quorvane::async
