/*
 * Drives one rabbitmq-c connection at a time on the broker thread without ever blocking on a
 * reply. service() reads frames in bounded turns. dispatch() then routes each one: broker closes
 * end a channel or the whole connection, deliveries go to the consumer's DeliveryQueue, and any
 * other method answers the oldest Pending wait of its channel. connect() must succeed before
 * open_channel(), and open_channel() before request() or consume(). The generation and the
 * per-channel serial let stale handles be refused. lose_connection() is the single place where
 * everything outstanding is failed, and stop() leads there too.
 */
#include "agents/common/src/rabbitmq/amqp_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"
#include "agents/common/src/rabbitmq/amqp_connect.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"
#include "agents/common/src/rabbitmq/delivery_queue.hpp"
#include "agents/common/src/rabbitmq/delivery_stream.hpp"
#include "agents/common/src/rabbitmq/reply_text.hpp"

namespace quorvane::rabbitmq {

namespace {

using Clock = std::chrono::steady_clock;

// Frames handled before the thread looks at its jobs again.
constexpr int kFramesPerTurn = 256;
// The longest sleep while connected: heartbeats are sent and checked when
// the library is called, so it is called at least this often.
constexpr std::chrono::milliseconds kLongestSleep{5000};
// How long the close at the end waits for the broker's close-ok: a broker
// that answers at all answers within a round trip, and one that does not
// (frozen, or a network gone quiet) must not hold up the program's exit,
// which waits for this thread.
constexpr timeval kCloseWait{0, 250'000};
// The reply code sent with our own channel.close and connection.close.
constexpr std::uint16_t kReplySuccess = 200;

// Clamps into [0, INT_MAX] so a deadline already passed gives 0 (no sleep); for example, a point
// 1.5 s ahead gives 1500.
int milliseconds_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// jobs_ supplies the interrupt for connecting and the wake-up that delivery queues call.
AmqpSession::AmqpSession(std::shared_ptr<JobQueue> jobs) : jobs_(std::move(jobs)) {}

// Closing in the destructor means the connection is destroyed and every wait is answered before
// the session goes away.
AmqpSession::~AmqpSession() { stop(); }

// ---- the loop ----

int AmqpSession::socket_fd() const { return connection_ && !paused_ ? amqp_get_sockfd(connection_) : -1; }

// Frames or bytes the library has already buffered never show on the socket, so waiting on it
// alone could sleep while input is ready.
bool AmqpSession::input_pending() const {
  return connection_ && !paused_ && (amqp_frames_enqueued(connection_) || amqp_data_in_buffer(connection_));
}

// With no connection, -1 lets the loop wait for jobs alone. While paused, deadlines are ignored
// because resume_reading() pushes them back anyway. Otherwise the nearest deadline wins, so a
// reply due in 2 s gives about 2000.
int AmqpSession::wait_ms() const {
  if (!connection_) return -1;
  Clock::time_point wake = Clock::now() + kLongestSleep;
  if (paused_) return milliseconds_until(wake);
  for (const auto& [number, channel] : channels_)
    for (const Pending& pending : channel.pending) wake = std::min(wake, pending.deadline);
  return milliseconds_until(wake);
}

void AmqpSession::service() {
  if (!connection_) return;
  // While any stream is full nothing is read, but heartbeats still go out; reading restarts on the
  // first turn after the queues drain.
  if (reading_paused()) {
    keep_alive_while_paused();
    return;
  }
  // Coming out of a pause must shift the deadlines before any reply is read.
  if (paused_) resume_reading();
  // The cap keeps a busy broker from starving the job queue. Both conditions are checked again
  // each pass because dispatch can lose the connection, and a push can fill a queue.
  for (int handled = 0; handled < kFramesPerTurn && connection_ && !reading_paused(); ++handled) {
    amqp_frame_t frame;
    timeval now{0, 0};
    // A zero timeout makes this a poll: it returns TIMEOUT as soon as nothing complete is buffered
    // or readable.
    const int status = amqp_simple_wait_frame_noblock(connection_, &frame, &now);
    if (status == AMQP_STATUS_TIMEOUT) break;
    if (status != AMQP_STATUS_OK) return lose_connection(AmqpError("connection lost: " + status_text(status)));
    dispatch(frame);
    // Frees the channel's frame memory only after dispatch has finished with the frame, which
    // points into it.
    if (connection_) amqp_maybe_release_buffers_on_channel(connection_, frame.channel);
  }
  // Checked after reading, so replies that arrived this turn are matched before their waits can
  // count as late.
  if (connection_) check_deadlines();
}

// Frames for every channel share one stream, so one full queue stops reading for all of them.
bool AmqpSession::reading_paused() const {
  for (const auto& [number, channel] : channels_)
    for (const Consumer& consumer : channel.consumers)
      if (consumer.queue->full()) return true;
  return false;
}

// The first call of a pause records its start and counts the heartbeat clock from there.
void AmqpSession::keep_alive_while_paused() {
  const Clock::time_point now = Clock::now();
  if (!paused_) {
    paused_ = true;
    paused_since_ = now;
    last_heartbeat_ = now;
  }
  // The library sends heartbeats only while it reads; the broker must hear
  // from us all the same.
  if (heartbeat_seconds_ > 0 && now - last_heartbeat_ >= std::chrono::seconds(heartbeat_seconds_) / 2) {
    amqp_frame_t heartbeat{};
    heartbeat.frame_type = AMQP_FRAME_HEARTBEAT;
    heartbeat.channel = 0;
    if (const int status = amqp_send_frame(connection_, &heartbeat); status != AMQP_STATUS_OK)
      return lose_connection(AmqpError("connection lost: " + status_text(status)));
    last_heartbeat_ = now;
  }
}

// A reply with 10 s left that was paused behind full queues for 20 s still has 10 s left
// afterwards.
void AmqpSession::resume_reading() {
  // The broker's answers waited behind what we did not read.
  paused_ = false;
  const auto paused_for = Clock::now() - paused_since_;
  for (auto& [number, channel] : channels_)
    for (Pending& pending : channel.pending) pending.deadline += paused_for;
}

// The first late reply on any channel ends the whole connection.
void AmqpSession::check_deadlines() {
  const Clock::time_point now = Clock::now();
  for (const auto& [number, channel] : channels_) {
    for (const Pending& pending : channel.pending) {
      // Returns straight after lose_connection because it has moved channels_ away, and further
      // iteration would walk a cleared map.
      if (pending.deadline <= now)
        return lose_connection(
            AmqpError(fmt::format("the broker did not answer {} within {} s on channel {}",
                                  amqp_method_name(pending.expected), kReplyTimeout.count(), number)));
    }
  }
}

void AmqpSession::stop() {
  // Repeated calls do nothing; after the first, every operation answers with kClientStopped.
  if (stopped_) return;
  stopped_ = true;
  if (connection_) {
    // amqp_connection_close blocks for the close-ok; this timeout bounds that wait, and its result
    // is ignored either way.
    amqp_set_rpc_timeout(connection_, &kCloseWait);
    (void)amqp_connection_close(connection_, kReplySuccess);
    // Destroys the connection and fails every channel, stream and wait with the stopped text.
    lose_connection(AmqpError(std::string(kClientStopped)));
  }
}

// ---- connection and channels ----

void AmqpSession::connect(const AmqpTarget& target, const Reply<AmqpResult<ConnectionInfo>>& reply) {
  // A stopped session refuses a new connection.
  if (stopped_) return reply(amqp_failure(std::string(kClientStopped)));
  // An existing connection is torn down first, so its channels and waits are failed before the new
  // one starts.
  if (connection_) lose_connection(AmqpError("replaced by a new connection"));
  // Blocks the broker thread until connected, failed, or interrupted through the job queue.
  auto opened = open_amqp_connection(target, jobs_->connect_interrupt());
  if (!opened) return reply(amqp_failure(std::move(opened).error()));
  connection_ = *opened;
  // Handles carry this generation; open_channel, find_open and the release calls refuse any that
  // name an older one.
  ++generation_;
  // A new status object leaves the old connection's closed status on the old handles.
  status_ = std::make_shared<LinkStatus>();
  status_->set_open();
  heartbeat_seconds_ = static_cast<std::uint16_t>(amqp_get_heartbeat(connection_));
  int channel_max = amqp_get_channel_max(connection_);
  // A channel_max of 0 means no limit was negotiated, so the full 16-bit range is used.
  if (channel_max <= 0) channel_max = std::numeric_limits<std::uint16_t>::max();
  // One slot per number, indexed by the number itself. With channel_max 2047 that gives 2048
  // slots, and slot 0 is held for the connection's own channel.
  number_used_.assign(static_cast<std::size_t>(channel_max) + 1, false);
  number_used_[0] = true;
  paused_ = false;
  ConnectionInfo info;
  info.generation = generation_;
  info.status = status_;
  reply(std::move(info));
}

// Returns 0 when the table is full; 0 can never be handed out because its slot is always taken.
std::uint16_t AmqpSession::allocate_number() {
  // The lowest free number: numbers come back when channels close.
  const auto free = std::find(number_used_.begin(), number_used_.end(), false);
  if (free == number_used_.end()) return 0;
  *free = true;
  return static_cast<std::uint16_t>(free - number_used_.begin());
}

void AmqpSession::open_channel(std::uint64_t generation, const Reply<AmqpResult<std::shared_ptr<ChannelCore>>>& reply) {
  if (stopped_) return reply(amqp_failure(std::string(kClientStopped)));
  if (!connection_ || generation != generation_) {
    // The reason is shown only for the current connection; a stale generation gets an empty
    // reason.
    const std::string reason = status_ && generation == generation_ ? status_->reason() : std::string();
    return reply(amqp_failure(not_open_text(kConnectionNotOpen, reason)));
  }
  const std::uint16_t number = allocate_number();
  if (number == 0)
    return reply(amqp_failure(
        fmt::format("no free channel number: the connection allows {} channels", number_used_.size() - 1)));
  // The serial tells a reused number apart, so late answers and handles meant for an earlier
  // channel on it are refused.
  const std::uint64_t serial = ++last_serial_;
  // The entry exists, in the Opening phase, before open is sent, so its Pending wait has somewhere
  // to live.
  Channel& channel = channels_[number];
  channel.serial = serial;
  channel.status = std::make_shared<LinkStatus>();

  amqp_channel_open_t open{};
  open.out_of_band = amqp_empty_bytes;
  send_request(number, AMQP_CHANNEL_OPEN_METHOD, &open, AMQP_CHANNEL_OPEN_OK_METHOD,
               [this, number, serial, reply](const amqp_method_t* opened, const AmqpError& error) {
                 if (opened == nullptr) return reply(fail(error));
                 const auto found = channels_.find(number);
                 // The channel may have ended and its number been taken again before open-ok came
                 // back.
                 if (found == channels_.end() || found->second.serial != serial)
                   return reply(amqp_failure(std::string(kClientStopped)));
                 found->second.phase = Phase::Open;
                 found->second.status->set_open();
                 ChannelId id;
                 id.generation = generation_;
                 id.number = number;
                 id.serial = serial;
                 // Channel keeps only a weak reference, so the session itself never keeps the core
                 // alive.
                 auto core = std::make_shared<ChannelCore>(jobs_, id, found->second.status);
                 found->second.core = core;
                 reply(std::move(core));
               });
}

AmqpSession::Channel* AmqpSession::find_open(const ChannelId& id) {
  if (!connection_ || id.generation != generation_) return nullptr;
  const auto found = channels_.find(id.number);
  // All three checks are needed: a matching number alone may name a later channel, or one that is
  // opening or closing.
  if (found == channels_.end() || found->second.serial != id.serial || found->second.phase != Phase::Open)
    return nullptr;
  return &found->second;
}

void AmqpSession::send_request(std::uint16_t number, amqp_method_number_t method, void* fields,
                               amqp_method_number_t expected, Answer answer) {
  // The wait is queued before the send so that a failed send, through lose_connection, answers it.
  // Waits stay in send order, which is the order the broker replies on one channel.
  channels_[number].pending.push_back({expected, Clock::now() + kReplyTimeout, std::move(answer)});
  if (const int status = amqp_send_method(connection_, number, method, fields); status != AMQP_STATUS_OK)
    lose_connection(AmqpError("connection lost: " + status_text(status)));
}

bool AmqpSession::send_one_way(std::uint16_t number, amqp_method_number_t method, void* fields) {
  if (const int status = amqp_send_method(connection_, number, method, fields); status != AMQP_STATUS_OK) {
    lose_connection(AmqpError("connection lost: " + status_text(status)));
    return false;
  }
  return true;
}

void AmqpSession::request(const ChannelCore& channel, amqp_method_number_t method, void* fields,
                          amqp_method_number_t expected, Answer answer) {
  // Failures are answered at once, on this thread, without sending anything.
  if (stopped_) return answer(nullptr, AmqpError(std::string(kClientStopped)));
  if (find_open(channel.id()) == nullptr)
    return answer(nullptr, AmqpError(not_open_text(kChannelNotOpen, channel.status().reason())));
  send_request(channel.id().number, method, fields, expected, std::move(answer));
}

void AmqpSession::consume(const std::shared_ptr<ChannelCore>& channel, amqp_basic_consume_t& fields,
                          const Reply<AmqpResult<DeliveryStream>>& reply) {
  request(*channel, AMQP_BASIC_CONSUME_METHOD, &fields, AMQP_BASIC_CONSUME_OK_METHOD,
          [this, channel, reply](const amqp_method_t* started, const AmqpError& error) {
            if (started == nullptr) return reply(fail(error));
            Channel* open = find_open(channel->id());
            if (open == nullptr) return reply(amqp_failure(not_open_text(kChannelNotOpen, channel->status().reason())));
            // The tag comes from consume-ok, so one the broker chose is used as well.
            std::string tag = text_of(static_cast<const amqp_basic_consume_ok_t*>(started->decoded)->consumer_tag);
            // The wake-up holds the queue weakly: the stream may outlive it.
            auto queue = std::make_shared<DeliveryQueue>([jobs = std::weak_ptr(jobs_)] {
              if (auto alive = jobs.lock()) alive->wake();
            });
            // Registered before the reply; the broker sends deliveries only after consume-ok, so
            // none can arrive unclaimed.
            open->consumers.push_back({tag, queue});
            reply(DeliveryStream(channel, std::move(queue), std::move(tag)));
          });
}

void AmqpSession::settle(const ChannelCore& channel, std::uint64_t delivery_tag, bool ack, bool requeue) {
  // A settle on a stale or non-open channel is dropped without an error.
  if (stopped_ || find_open(channel.id()) == nullptr) return;
  // A multiple flag of 0 settles this one delivery only.
  const int status = ack ? amqp_basic_ack(connection_, channel.id().number, delivery_tag, 0)
                         : amqp_basic_nack(connection_, channel.id().number, delivery_tag, 0, requeue ? 1 : 0);
  if (status != AMQP_STATUS_OK) lose_connection(AmqpError("connection lost: " + status_text(status)));
}

void AmqpSession::release_channel(const ChannelId& id) {
  if (!connection_ || id.generation != generation_) return;
  const auto found = channels_.find(id.number);
  if (found == channels_.end() || found->second.serial != id.serial) return;
  Channel& channel = found->second;
  // Only an Open channel is closed here; one still opening or already closing is left alone.
  if (channel.phase != Phase::Open) return;
  channel.phase = Phase::Closing;
  // Handles see the channel as not open at once, although its number stays taken until close-ok
  // arrives.
  channel.status->close(std::string(kChannelNotOpen));
  amqp_channel_close_t close{};
  close.reply_code = kReplySuccess;
  close.reply_text = amqp_cstring_bytes("OK");
  // The close-ok (dispatch) frees the number.
  (void)send_one_way(id.number, AMQP_CHANNEL_CLOSE_METHOD, &close);
}

void AmqpSession::release_consumer(const ChannelId& id, const std::string& consumer_tag) {
  if (!connection_ || id.generation != generation_) return;
  const auto found = channels_.find(id.number);
  if (found == channels_.end() || found->second.serial != id.serial) return;
  auto& consumers = found->second.consumers;
  const auto consumer =
      std::find_if(consumers.begin(), consumers.end(), [&](const Consumer& c) { return c.tag == consumer_tag; });
  if (consumer == consumers.end()) return;
  // Removed even from a closing channel, so any later delivery with this tag finds no consumer and
  // is rejected.
  consumers.erase(consumer);
  if (found->second.phase != Phase::Open) return;
  // Without a reply: deliveries already on their way are refused back.
  amqp_basic_cancel_t cancel{};
  cancel.consumer_tag = bytes_of(consumer_tag);
  // With nowait no Pending entry is queued, so no cancel-ok is expected.
  cancel.nowait = 1;
  (void)send_one_way(id.number, AMQP_BASIC_CANCEL_METHOD, &cancel);
}

// ---- what the broker sends ----

void AmqpSession::dispatch(const amqp_frame_t& frame) {
  // Content frames arrive inside on_deliver; others (a returned message's)
  // belong to nothing of ours.
  if (frame.frame_type != AMQP_FRAME_METHOD) return;
  const amqp_method_t& method = frame.payload.method;
  const std::uint16_t number = frame.channel;
  // On channel 0 only the broker's connection.close is acted on; other methods there are ignored.
  if (number == 0) {
    if (method.id == AMQP_CONNECTION_CLOSE_METHOD) on_broker_close(0, method);
    return;
  }
  const auto found = channels_.find(number);
  // Frames for a channel no longer in the table, for example after it ended, are dropped.
  if (found == channels_.end()) return;
  switch (method.id) {
    case AMQP_CHANNEL_CLOSE_METHOD: return on_broker_close(number, method);
    case AMQP_CHANNEL_CLOSE_OK_METHOD:
      // A close-ok ends the channel only when we asked for the close.
      if (found->second.phase == Phase::Closing) end_channel(number, AmqpError(std::string(kChannelNotOpen)));
      return;
    case AMQP_BASIC_DELIVER_METHOD:
      return on_deliver(number, *static_cast<const amqp_basic_deliver_t*>(method.decoded));
    case AMQP_BASIC_CANCEL_METHOD: return on_cancel(number, *static_cast<const amqp_basic_cancel_t*>(method.decoded));
    case AMQP_CHANNEL_FLOW_METHOD: {
      amqp_channel_flow_ok_t flow_ok{};
      // Flow is acknowledged by echoing its active flag; nothing else changes.
      flow_ok.active = static_cast<const amqp_channel_flow_t*>(method.decoded)->active;
      (void)send_one_way(number, AMQP_CHANNEL_FLOW_OK_METHOD, &flow_ok);
      return;
    }
    case AMQP_BASIC_RETURN_METHOD:
    case AMQP_BASIC_ACK_METHOD:
    case AMQP_BASIC_NACK_METHOD: return;
    default: break;
  }
  auto& pending = found->second.pending;
  // A reply that does not match the oldest wait means request and reply are out of step, so the
  // connection is dropped.
  if (pending.empty() || pending.front().expected != method.id)
    return lose_connection(
        AmqpError(fmt::format("the broker sent {} unasked on channel {}", amqp_method_name(method.id), number)));
  // Moved out and popped before the call, so an answer that sends a new request on this channel
  // cannot disturb the entry being run.
  Pending answered = std::move(pending.front());
  pending.pop_front();
  answered.answer(&method, AmqpError(std::string()));
}

void AmqpSession::on_broker_close(std::uint16_t number, const amqp_method_t& method) {
  if (number == 0) {
    // The reason is read from the frame before the connection, and the frame memory with it, is
    // destroyed.
    const AmqpError reason = connection_closed(*static_cast<const amqp_connection_close_t*>(method.decoded));
    amqp_connection_close_ok_t close_ok{};
    (void)amqp_send_method(connection_, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &close_ok);
    return lose_connection(reason);
  }
  const AmqpError reason = channel_closed(*static_cast<const amqp_channel_close_t*>(method.decoded));
  amqp_channel_close_ok_t close_ok{};
  // A failed send has already lost the connection, and the channel went with it.
  if (!send_one_way(number, AMQP_CHANNEL_CLOSE_OK_METHOD, &close_ok)) return;
  end_channel(number, reason);
}

void AmqpSession::on_deliver(std::uint16_t number, const amqp_basic_deliver_t& deliver) {
  // Copied into strings before amqp_read_message reads the content frames that follow.
  const std::string tag = text_of(deliver.consumer_tag);
  const std::uint64_t delivery_tag = deliver.delivery_tag;
  const bool redelivered = deliver.redelivered != 0;
  std::string exchange = text_of(deliver.exchange);
  std::string routing_key = text_of(deliver.routing_key);

  amqp_message_t message;
  // Reads the content header and body frames for this channel, blocking until they are complete.
  const amqp_rpc_reply_t read = amqp_read_message(connection_, number, &message, 0);
  if (read.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
    // A close came in place of the content.
    return on_broker_close(read.reply.id == AMQP_CONNECTION_CLOSE_METHOD ? 0 : number, read.reply);
  }
  if (read.reply_type != AMQP_RESPONSE_NORMAL)
    return lose_connection(AmqpError("connection lost: " + reply_text(read)));
  std::string body = text_of(message.body);
  amqp_destroy_message(&message);

  const auto found = channels_.find(number);
  if (found == channels_.end()) return;
  Channel& channel = found->second;
  const auto consumer =
      std::find_if(channel.consumers.begin(), channel.consumers.end(), [&](const Consumer& c) { return c.tag == tag; });
  auto core = channel.core.lock();
  if (consumer == channel.consumers.end() || !core) {
    // Its stream is gone: back to the queue for someone else.
    if (channel.phase == Phase::Open) (void)amqp_basic_reject(connection_, number, delivery_tag, 1);
    return;
  }
  consumer->queue->push(Delivery(std::move(core), delivery_tag, redelivered, std::move(exchange),
                                 std::move(routing_key), std::move(body)));
}

void AmqpSession::on_cancel(std::uint16_t number, const amqp_basic_cancel_t& cancel) {
  const std::string tag = text_of(cancel.consumer_tag);
  // dispatch has already checked that the channel exists, so indexing here does not create an
  // entry.
  auto& consumers = channels_[number].consumers;
  const auto consumer =
      std::find_if(consumers.begin(), consumers.end(), [&](const Consumer& c) { return c.tag == tag; });
  if (consumer != consumers.end()) {
    consumer->queue->end();
    consumers.erase(consumer);
  }
  // The broker expects a cancel-ok unless it set nowait.
  if (cancel.nowait == 0) {
    amqp_basic_cancel_ok_t cancel_ok{};
    cancel_ok.consumer_tag = cancel.consumer_tag;
    (void)send_one_way(number, AMQP_BASIC_CANCEL_OK_METHOD, &cancel_ok);
  }
}

void AmqpSession::end_channel(std::uint16_t number, const AmqpError& reason) {
  const auto found = channels_.find(number);
  if (found == channels_.end()) return;
  // Moved out and erased before failing, so callbacks that open a channel find the number free and
  // the table consistent.
  Channel channel = std::move(found->second);
  channels_.erase(found);
  // The bound check matters because lose_connection empties the table of numbers.
  if (number < number_used_.size()) number_used_[number] = false;
  fail_channel(channel, reason);
}

void AmqpSession::lose_connection(const AmqpError& reason) {
  // Once the connection is gone, repeated losses do nothing.
  if (!connection_) return;
  amqp_destroy_connection(connection_);
  connection_ = nullptr;
  paused_ = false;
  status_->close(reason.text);
  // Moved to a local so callbacks run while failing channels see no connection and an empty table.
  auto channels = std::move(channels_);
  channels_.clear();
  number_used_.clear();
  for (auto& [number, channel] : channels) fail_channel(channel, reason);
}

void AmqpSession::fail_channel(Channel& channel, const AmqpError& reason) {
  channel.status->close(reason.text);
  // Streams fail before requests are answered, so a request callback already finds its channel's
  // streams ended.
  for (const Consumer& consumer : channel.consumers) consumer.queue->fail(reason.text);
  for (Pending& pending : channel.pending) pending.answer(nullptr, reason);
}

}  // namespace quorvane::rabbitmq
