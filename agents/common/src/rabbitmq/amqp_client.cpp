/*
 * Turns each client call into a job run on the broker thread and awaits the job's reply in the
 * calling coroutine. A channel method builds a fill lambda that owns a copy of the request and
 * lays out the library's field struct only when the job runs; channel_request pairs it with the
 * expected reply method and a reader, and settled maps a call that ended without a value to a
 * cancelled or stopped failure. Connections and channels are handles on shared BrokerThread and
 * ChannelCore state, which the jobs capture by shared pointer.
 */
#include "agents/common/src/rabbitmq/amqp_client.hpp"

#include <utility>

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"
#include "agents/common/src/rabbitmq/channel_core.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

namespace asio = boost::asio;

namespace {

// A broker call's outcome as the client's result: a call that ended
// without a value fails with the reason.
template <class T>
AmqpResult<T> settled(CallOutcome<AmqpResult<T>>&& outcome) {
  // Without a value, a cancelled call fails with kOperationCancelled; any other loss fails with
  // kClientStopped.
  if (outcome.value) return std::move(*outcome.value);
  return amqp_failure(std::string(outcome.loss == CallLoss::Cancelled ? kOperationCancelled : kClientStopped));
}

// One request on `channel` and its reply, read by `read`. `fill(send)`
// builds the method's fields on the broker thread (from the job's own
// copies) and passes them to send.
template <class T, class Fill, class Read>
asio::awaitable<AmqpResult<T>> channel_request(std::shared_ptr<ChannelCore> channel, amqp_method_number_t method,
                                               amqp_method_number_t expected, Fill fill, Read read) {
  // A default-constructed channel has no core, so it fails here without queuing anything on the
  // broker thread.
  if (!channel) co_return amqp_failure(std::string(kChannelNotOpen));
  // Named, not a temporary inside the co_await (README, "Coroutines and g++ 12").
  auto job = [channel, method, expected, fill, read](AmqpSession& session, const Reply<AmqpResult<T>>& reply) {
    // The field struct lives only inside fill's call and points into fill's own strings and
    // argument table, so session.request has to be made inside send, while those bytes still live.
    fill([&](void* fields) {
      // The answer holds the channel, so it stays open until then.
      session.request(*channel, method, fields, expected,
                      [channel, read, reply](const amqp_method_t* answer, const AmqpError& error) {
                        // A null answer means the request failed, and the error becomes the reply;
                        // otherwise read turns the decoded reply method into the result.
                        if (answer == nullptr) return reply(fail(error));
                        reply(read(*answer));
                      });
    });
  };
  auto outcome = co_await channel->jobs().template call<AmqpResult<T>>(std::move(job));
  co_return settled(std::move(outcome));
}

// The reader for methods whose ok-reply carries nothing the caller uses.
AmqpResult<void> done(const amqp_method_t&) { return {}; }

}  // namespace

// ---- AmqpChannel ----

bool AmqpChannel::is_connected() const { return core_ && core_->status().is_open(); }

std::uint16_t AmqpChannel::number() const { return core_ ? core_->id().number : 0; }

asio::awaitable<AmqpResult<void>> AmqpChannel::exchange_declare(ExchangeDeclare request) const {
  auto fill = [request = std::move(request)](auto send) {
    // The wire form of the arguments is declared before the fields and lives until the lambda
    // returns, so the table that fields.arguments views stays valid through send.
    const FieldTable::Wire arguments = request.arguments.wire();
    amqp_exchange_declare_t fields{};
    // bytes_of lends the bytes of the lambda's own copy of the request, so the views stay valid
    // while send runs.
    fields.exchange = bytes_of(request.exchange);
    fields.type = bytes_of(request.type);
    fields.passive = request.passive;
    fields.durable = request.durable;
    fields.auto_delete = request.auto_delete;
    fields.internal = request.internal;
    fields.arguments = arguments.table();
    send(&fields);
  };
  return channel_request<void>(core_, AMQP_EXCHANGE_DECLARE_METHOD, AMQP_EXCHANGE_DECLARE_OK_METHOD, std::move(fill),
                               done);
}

asio::awaitable<AmqpResult<QueueDeclareOk>> AmqpChannel::queue_declare(QueueDeclare request) const {
  auto fill = [request = std::move(request)](auto send) {
    const FieldTable::Wire arguments = request.arguments.wire();
    amqp_queue_declare_t fields{};
    fields.queue = bytes_of(request.queue);
    fields.passive = request.passive;
    fields.durable = request.durable;
    fields.exclusive = request.exclusive;
    fields.auto_delete = request.auto_delete;
    fields.arguments = arguments.table();
    send(&fields);
  };
  auto read = [](const amqp_method_t& answer) -> AmqpResult<QueueDeclareOk> {
    // The cast assumes the answer is the queue.declare-ok method named as expected in the call
    // below.
    const auto* ok = static_cast<const amqp_queue_declare_ok_t*>(answer.decoded);
    QueueDeclareOk declared;
    // text_of copies the name into a std::string, so the result holds nothing of the library's
    // buffer.
    declared.queue = text_of(ok->queue);
    declared.message_count = ok->message_count;
    declared.consumer_count = ok->consumer_count;
    return declared;
  };
  return channel_request<QueueDeclareOk>(core_, AMQP_QUEUE_DECLARE_METHOD, AMQP_QUEUE_DECLARE_OK_METHOD,
                                         std::move(fill), read);
}

asio::awaitable<AmqpResult<std::uint32_t>> AmqpChannel::queue_delete(QueueDelete request) const {
  auto fill = [request = std::move(request)](auto send) {
    amqp_queue_delete_t fields{};
    fields.queue = bytes_of(request.queue);
    fields.if_unused = request.if_unused;
    fields.if_empty = request.if_empty;
    send(&fields);
  };
  auto read = [](const amqp_method_t& answer) -> AmqpResult<std::uint32_t> {
    return static_cast<const amqp_queue_delete_ok_t*>(answer.decoded)->message_count;
  };
  return channel_request<std::uint32_t>(core_, AMQP_QUEUE_DELETE_METHOD, AMQP_QUEUE_DELETE_OK_METHOD, std::move(fill),
                                        read);
}

asio::awaitable<AmqpResult<void>> AmqpChannel::queue_bind(QueueBind request) const {
  auto fill = [request = std::move(request)](auto send) {
    const FieldTable::Wire arguments = request.arguments.wire();
    amqp_queue_bind_t fields{};
    fields.queue = bytes_of(request.queue);
    fields.exchange = bytes_of(request.exchange);
    fields.routing_key = bytes_of(request.routing_key);
    fields.arguments = arguments.table();
    send(&fields);
  };
  return channel_request<void>(core_, AMQP_QUEUE_BIND_METHOD, AMQP_QUEUE_BIND_OK_METHOD, std::move(fill), done);
}

asio::awaitable<AmqpResult<void>> AmqpChannel::basic_qos(std::uint16_t prefetch_count, bool global) const {
  auto fill = [prefetch_count, global](auto send) {
    amqp_basic_qos_t fields{};
    // In AMQP a prefetch size of 0 sets no byte limit, so only prefetch_count bounds
    // unacknowledged deliveries.
    fields.prefetch_size = 0;
    fields.prefetch_count = prefetch_count;
    fields.global = global;
    send(&fields);
  };
  return channel_request<void>(core_, AMQP_BASIC_QOS_METHOD, AMQP_BASIC_QOS_OK_METHOD, std::move(fill), done);
}

asio::awaitable<AmqpResult<DeliveryStream>> AmqpChannel::basic_consume(BasicConsume request) const {
  // Consume does not go through channel_request: session.consume answers with a stream rather than
  // a plain method reply, so the reply is handed straight to it.
  if (!core_) co_return amqp_failure(std::string(kChannelNotOpen));
  auto channel = core_;
  auto job = [channel, request](AmqpSession& session, const Reply<AmqpResult<DeliveryStream>>& reply) {
    const FieldTable::Wire arguments = request.arguments.wire();
    amqp_basic_consume_t fields{};
    fields.queue = bytes_of(request.queue);
    fields.consumer_tag = bytes_of(request.consumer_tag);
    fields.no_local = request.no_local;
    fields.no_ack = request.no_ack;
    fields.exclusive = request.exclusive;
    fields.arguments = arguments.table();
    // The session receives the shared core itself, which lets the stream keep the channel open.
    session.consume(channel, fields, reply);
  };
  auto outcome = co_await channel->jobs().call<AmqpResult<DeliveryStream>>(std::move(job));
  co_return settled(std::move(outcome));
}

// ---- AmqpConnection ----

bool AmqpConnection::is_connected() const { return info_.status && info_.status->is_open(); }

// Without a status there is no reason to give, so the result is empty.
std::string AmqpConnection::close_reason() const { return info_.status ? info_.status->reason() : std::string(); }

asio::awaitable<AmqpResult<AmqpChannel>> AmqpConnection::open_channel() const {
  // A closed connection fails before any job is queued; the text joins kConnectionNotOpen with the
  // close reason.
  if (!is_connected()) co_return amqp_failure(not_open_text(kConnectionNotOpen, close_reason()));
  // The job carries the generation the handle was made for, so the session can tell a handle of a
  // replaced connection from the current one.
  const std::uint64_t generation = info_.generation;
  auto job = [generation](AmqpSession& session, const Reply<AmqpResult<std::shared_ptr<ChannelCore>>>& reply) {
    session.open_channel(generation, reply);
  };
  auto outcome = co_await thread_->jobs().call<AmqpResult<std::shared_ptr<ChannelCore>>>(std::move(job));
  auto core = settled(std::move(outcome));
  // The error is moved into a failure of this coroutine's own result type.
  if (!core) co_return fail(std::move(core).error());
  co_return AmqpChannel(std::move(*core));
}

// ---- AmqpClient ----

AmqpClient::AmqpClient() : thread_(BrokerThread::start()) {}

asio::awaitable<AmqpResult<AmqpConnection>> AmqpClient::connect(std::string url) const {
  // A malformed URL fails here, before the broker thread is involved.
  auto target = parse_amqp_url(url);
  if (!target) co_return amqp_failure(std::move(target).error());
  auto job = [target = std::move(*target)](AmqpSession& session, const Reply<AmqpResult<ConnectionInfo>>& reply) {
    session.connect(target, reply);
  };
  auto outcome = co_await thread_->jobs().call<AmqpResult<ConnectionInfo>>(std::move(job));
  auto info = settled(std::move(outcome));
  if (!info) co_return fail(std::move(info).error());
  // The connection shares the client's broker thread, so it keeps that thread alive after the
  // client is gone.
  co_return AmqpConnection(thread_, std::move(*info));
}

}  // namespace quorvane::rabbitmq
