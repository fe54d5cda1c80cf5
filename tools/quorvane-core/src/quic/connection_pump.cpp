// The engine under a Connection: its set-up, the pump that carries
// datagrams between the socket and ngtcp2 and keeps ngtcp2's timer, the
// ends of a connection, and ngtcp2's callbacks, which record what arrived
// for the waits in connection.cpp to find.

#include <fmt/format.h>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/quorvane-core/src/quic/connection_state.hpp"
#include "tools/quorvane-core/src/quic/transport_error.hpp"

namespace quorvane::quic::connection_detail {

namespace {

// The step between two stream ids of one kind.
constexpr StreamId kStreamIdStep = 4;
// Datagrams read in one go before the replies are written.
constexpr int kDatagramsPerBatch = 64;
// Lengths of the random ids made below for the first packets: the destination id the service sees
// first and the client's own source id, both within QUIC's 20-byte limit.
constexpr std::size_t kClientDcidLength = 18;
constexpr std::size_t kClientScidLength = 17;

// ngtcp2 counts durations in nanoseconds, so the count passes straight through.
ngtcp2_duration to_duration(std::chrono::nanoseconds time) { return static_cast<ngtcp2_duration>(time.count()); }

// gnutls_rnd returns 0 on success, so false means the bytes cannot be used.
bool random_bytes(std::uint8_t* data, std::size_t size) { return gnutls_rnd(GNUTLS_RND_RANDOM, data, size) == 0; }

}  // namespace

// ngtcp2's callback table: each forwards into the State.
struct Callbacks {
  // user_data is the State that start hands to ngtcp2_conn_client_new as `this`.
  static State& of(void* user_data) { return *static_cast<State*>(user_data); }

  // Returning 0 tells ngtcp2 the callback succeeded; each forwarding callback below does the same.
  static int handshake_completed(ngtcp2_conn*, void* user_data) {
    of(user_data).on_handshake_completed();
    return 0;
  }
  // ngtcp2 delivers stream data in order, so the offset is not needed: on_stream_data only
  // appends.
  static int recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                              const std::uint8_t* data, std::size_t size, void* user_data, void*) {
    of(user_data).on_stream_data(stream_id, flags, data, size);
    return 0;
  }
  // The service has acknowledged [offset, offset + size) of the client's data on the stream.
  static int acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset, std::uint64_t size,
                                      void* user_data, void*) {
    of(user_data).on_acked(stream_id, offset, size);
    return 0;
  }
  static int stream_open(ngtcp2_conn*, std::int64_t stream_id, void* user_data) {
    of(user_data).on_stream_open(stream_id);
    return 0;
  }
  static int stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    of(user_data).on_stream_close(stream_id);
    return 0;
  }
  // The unnamed argument is the stream's final size and is not used; only the application error
  // code is kept.
  static int stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, std::uint64_t code, void* user_data,
                          void*) {
    of(user_data).on_stream_reset(stream_id, code);
    return 0;
  }
  static int stream_stop_sending(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t, void* user_data, void*) {
    of(user_data).on_stream_stop_sending(stream_id);
    return 0;
  }
  // The callback returns nothing, so a failed draw cannot be reported to ngtcp2.
  static void rand(std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) { (void)random_bytes(dest, size); }
  // Fills a new connection id of the length ngtcp2 asks for, plus its stateless reset token; a
  // failed draw returns NGTCP2_ERR_CALLBACK_FAILURE, which makes the ngtcp2 call fail.
  static int get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size, void*) {
    if (!random_bytes(cid->data, size) || !random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN))
      return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = size;
    return 0;
  }

  // The table is value-initialised, so any callback not set here stays null. The crypto entries
  // are ngtcp2_crypto's helpers, which do the TLS work through the native handle that start sets.
  static ngtcp2_callbacks table() {
    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    callbacks.handshake_completed = handshake_completed;
    callbacks.recv_stream_data = recv_stream_data;
    callbacks.acked_stream_data_offset = acked_stream_data_offset;
    callbacks.stream_open = stream_open;
    callbacks.stream_close = stream_close;
    callbacks.stream_reset = stream_reset;
    callbacks.stream_stop_sending = stream_stop_sending;
    callbacks.rand = rand;
    callbacks.get_new_connection_id = get_new_connection_id;
    return callbacks;
  }
};

// The order matters: socket, TLS session, connection ids, transport settings, then the ngtcp2
// connection. Only after that does the first flush send the Initial packets.
AppResult<void> State::start(const tls::GnutlsCredentials& credentials, const QuicEndpoint& endpoint,
                             const TransportTimes& times) {
  boost::system::error_code error;
  // In the family of the service's address, so an IPv6 service can be
  // reached; connected, so the kernel reports an unreachable port.
  socket_.open(remote_.protocol(), error);
  // Port 0 lets the kernel pick a free port; local_ reads it back below for ngtcp2's path.
  if (!error) socket_.bind(udp::endpoint(remote_.protocol(), 0), error);
  if (!error) socket_.connect(remote_, error);
  if (!error) socket_.non_blocking(true, error);
  if (!error) local_ = socket_.local_endpoint(error);
  // Each step runs only while error is clear, so the first failure in the chain is the one
  // reported.
  if (error) return app_error(fmt::format("Failed to set up the QUIC endpoint: {}", error.message()));

  tls::GnutlsClientSettings settings;
  settings.server_name = endpoint.server_name;
  boost::system::error_code not_address;
  (void)asio::ip::make_address(endpoint.server_name, not_address);
  settings.server_name_is_address = !not_address;
  settings.alpn = kAlpn;
  // QUIC carries no EndOfEarlyData message, so GnuTLS must not send one.
  settings.init_flags = GNUTLS_NO_END_OF_EARLY_DATA;
  AppResult<tls::GnutlsSession> session = tls::make_gnutls_client_session(credentials, settings);
  if (!session) return fail(std::move(session).error());
  tls_ = std::move(session).value();
  if (ngtcp2_crypto_gnutls_configure_client_session(tls_.get()) != 0) return app_error("Failed to set up TLS for QUIC");
  // ngtcp2's crypto callbacks find the connection through the session pointer and get_conn.
  // get_conn reads conn_ when it is called, so it sees the connection created further down.
  conn_ref_.get_conn = &State::get_conn;
  conn_ref_.user_data = this;
  gnutls_session_set_ptr(tls_.get(), &conn_ref_);

  ngtcp2_cid dcid{};
  ngtcp2_cid scid{};
  dcid.datalen = kClientDcidLength;
  scid.datalen = kClientScidLength;
  if (!random_bytes(dcid.data, dcid.datalen) || !random_bytes(scid.data, scid.datalen))
    return app_error("Failed to make a QUIC connection id");

  ngtcp2_settings transport;
  ngtcp2_settings_default(&transport);
  // Uses now(), the steady-clock nanoseconds that every other ngtcp2 timestamp here comes from.
  transport.initial_ts = now();
  transport.handshake_timeout = to_duration(times.handshake_timeout);

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  // ngtcp2's own defaults are zero for every window and stream limit: the
  // service could not open a single stream.
  params.initial_max_streams_uni = kMaxStreamsUni;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_data = kConnectionWindow;
  // Window for bidirectional streams the client opens, which is how far the service may send back
  // on them.
  params.initial_max_stream_data_bidi_local = kControlStreamWindow;
  params.max_idle_timeout = to_duration(times.idle_timeout);

  const ngtcp2_path path{{const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(local_.data())),
                          static_cast<ngtcp2_socklen>(local_.size())},
                         {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(remote_.data())),
                          static_cast<ngtcp2_socklen>(remote_.size())},
                         nullptr};
  const ngtcp2_callbacks callbacks = Callbacks::table();
  // `this` becomes the user_data that Callbacks::of turns back into the State.
  if (const int status = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &callbacks,
                                                &transport, &params, nullptr, this);
      status != 0) {
    // Left null so that the destructor does not delete it and send_close sends nothing.
    conn_ = nullptr;
    return app_error(library_error_text(status));
  }
  ngtcp2_conn_set_tls_native_handle(conn_, tls_.get());
  ngtcp2_conn_set_keep_alive_timeout(conn_, to_duration(times.keep_alive));

  // The receive is only started here; flush writes the first packets at once. If that send failed,
  // end has already set ended_ and end_text_.
  receive();
  flush();
  if (ended_) return app_error(end_text_);
  return {};
}

// ---- the pump ---------------------------------------------------------------

void State::receive() {
  // The handler holds a shared_ptr, which keeps the State alive while a read is pending. start
  // must therefore run on a State owned by a shared_ptr.
  socket_.async_receive(asio::buffer(receive_buffer_),
                        [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                          self->on_datagrams(error, size);
                        });
}

void State::on_datagrams(const boost::system::error_code& error, std::size_t size) {
  // operation_aborted comes from the socket being closed in end; nothing is left to do.
  if (!open() || error == asio::error::operation_aborted) return;
  if (error) return end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), error.message()));
  // false means read_datagram has already ended the connection.
  if (!read_datagram(size)) return;
  // What else has arrived is read before the answers go out: one
  // acknowledgement for a burst.
  for (int i = 1; i < kDatagramsPerBatch; ++i) {
    boost::system::error_code more_error;
    // The socket is non-blocking, so an empty queue answers with would_block instead of waiting.
    const std::size_t more = socket_.receive(asio::buffer(receive_buffer_), 0, more_error);
    if (more_error == asio::error::would_block || more_error == asio::error::try_again) break;
    if (more_error)
      return end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), more_error.message()));
    if (!read_datagram(more)) return;
  }
  // The acknowledgements and replies go out, the waiter checks its condition, and reading resumes
  // only while the connection is still open.
  flush();
  wake();
  if (open()) receive();
}

bool State::read_datagram(std::size_t size) {
  // The socket is connected to one peer, so each datagram is read on the connection's current
  // path.
  const ngtcp2_path* path = ngtcp2_conn_get_path(conn_);
  ngtcp2_pkt_info info{};
  const int status = ngtcp2_conn_read_pkt(conn_, path, &info, receive_buffer_.data(), size, now());
  if (status == 0) return true;
  end_with_library_error(status);
  return false;
}

// Many requests in one turn of the executor cost one flush: flush_posted_ stops further posts
// until the posted one runs.
void State::flush_later() {
  if (flush_posted_ || !open()) return;
  flush_posted_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
    self->wake();
  });
}

// A datagram still held in unsent_ stops all writing. The wait in send_datagram flushes again once
// it is out.
void State::flush() {
  if (!open()) return;
  // These streams could not be shut from inside ngtcp2's callback; read is shut here with
  // application code 0.
  for (const StreamId stream : dropped_early_) (void)ngtcp2_conn_shutdown_stream_read(conn_, 0, stream, 0);
  dropped_early_.clear();
  if (!unsent_.empty()) return;
  // Streams the transport would not take more of in this round.
  std::set<StreamId> blocked;
  for (;;) {
    // With stream -1 and no data, ngtcp2 writes only its own frames, such as acknowledgements.
    StreamId stream = -1;
    ngtcp2_vec data{};
    std::size_t data_count = 0;
    Outgoing* out = nullptr;
    for (auto& [id, candidate] : outgoing_) {
      if (candidate.written >= candidate.end || candidate.stopped || blocked.count(id)) continue;
      for (auto& [offset, chunk] : candidate.chunks) {
        // Finds the chunk holding the first unwritten byte. With written 120, a chunk at 0 of 100
        // bytes is passed over (100 <= 120), and a chunk at 100 of 50 bytes gives skip 20 and 30
        // bytes to hand over.
        if (offset + chunk.size() <= candidate.written) continue;
        const std::size_t skip = static_cast<std::size_t>(candidate.written - offset);
        data.base = reinterpret_cast<std::uint8_t*>(chunk.data()) + skip;
        data.len = chunk.size() - skip;
        break;
      }
      stream = id;
      data_count = 1;
      out = &candidate;
      break;
    }

    ngtcp2_ssize accepted = -1;
    ngtcp2_pkt_info info{};
    // One packet never exceeds what the current path can carry.
    const std::size_t room = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
    // With FLAG_MORE, ngtcp2 may answer NGTCP2_ERR_WRITE_MORE: the data went into the packet, and
    // the packet has room for another stream's data before it is sent.
    const ngtcp2_ssize written = ngtcp2_conn_writev_stream(conn_, nullptr, &info, send_buffer_.data(), room, &accepted,
                                                           NGTCP2_WRITE_STREAM_FLAG_MORE, stream,
                                                           data_count ? &data : nullptr, data_count, now());
    // accepted counts the bytes taken even when written is negative; it stays -1 when nothing was
    // taken.
    if (out && accepted > 0) out->written += static_cast<std::uint64_t>(accepted);
    if (written < 0) {
      switch (written) {
        case NGTCP2_ERR_WRITE_MORE: continue;
        // Flow control holds the stream back; leaving it out for the rest of this flush keeps the
        // loop from picking it again.
        case NGTCP2_ERR_STREAM_DATA_BLOCKED: blocked.insert(stream); continue;
        case NGTCP2_ERR_STREAM_SHUT_WR:
        case NGTCP2_ERR_STREAM_NOT_FOUND:
          // The stream can no longer carry data, so it is skipped from now on.
          if (out) out->stopped = true;
          continue;
        default: end_with_library_error(static_cast<int>(written)); return;
      }
    }
    // 0 means ngtcp2 has nothing more to send.
    if (written == 0) break;
    if (!send_datagram(send_buffer_.data(), static_cast<std::size_t>(written))) return;
  }
  // Writing moves ngtcp2's expiry, so the timer is set after it.
  arm_timer();
}

bool State::send_datagram(const std::uint8_t* data, std::size_t size) {
  boost::system::error_code error;
  socket_.send(asio::buffer(data, size), 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    // Kept until the socket has room; the writing goes on from there.
    unsent_.assign(data, data + size);
    socket_.async_wait(udp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& wait) {
      if (wait || !self->open()) return;
      // Moved out and cleared first, so that a send which blocks again can refill unsent_ with the
      // same datagram.
      std::vector<std::uint8_t> datagram = std::move(self->unsent_);
      self->unsent_.clear();
      if (!self->send_datagram(datagram.data(), datagram.size())) return;
      self->flush();
      self->wake();
    });
    return false;
  }
  if (error) {
    end(fmt::format("Failed to connect to {}: {}", endpoint_text(remote_), error.message()));
    return false;
  }
  return true;
}

// ngtcp2's expiry is steady-clock nanoseconds, the clock asio's steady_timer uses, so it converts
// directly. An expiry of the maximum value means no timer is needed and never re-arms.
void State::arm_timer() {
  const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
  // A timer armed for no later than needed stays: it fires, finds little
  // or nothing due and is armed again (the expiry moves with nearly every
  // packet, and re-arming each time costs more than an early wake-up).
  if (armed_expiry_ <= expiry) return;
  armed_expiry_ = expiry;
  // The generation lets a handler from an earlier arming, even one already queued, see that it is
  // stale and do nothing.
  const std::uint64_t generation = ++timer_generation_;
  timer_.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(expiry)));
  timer_.async_wait([self = shared_from_this(), generation](const boost::system::error_code& error) {
    if (!error && self->timer_generation_ == generation) self->on_timer(generation);
  });
}

void State::on_timer(std::uint64_t) {
  if (!open()) return;
  // Cleared so that the next arm_timer always arms again.
  armed_expiry_ = std::numeric_limits<ngtcp2_tstamp>::max();
  // ngtcp2 handles whatever is due: retransmission, or the idle and handshake timeouts that come
  // back as errors.
  if (const int status = ngtcp2_conn_handle_expiry(conn_, now()); status != 0) {
    end_with_library_error(status);
  } else {
    flush();
  }
  wake();
}

// ---- ends ---------------------------------------------------------------------

void State::end(std::string text, const ngtcp2_ccerr* close_error) {
  // Only the first end counts; later calls keep the first text.
  if (!open()) return;
  // The close goes out before the socket is closed below, which it needs.
  if (close_error) send_close(*close_error);
  ended_ = true;
  end_text_ = std::move(text);
  timer_.cancel();
  deadline_timer_.cancel();
  boost::system::error_code ignored;
  // Closing aborts the pending receive, whose handler then sees operation_aborted.
  socket_.close(ignored);
  wake();
}

void State::send_close(const ngtcp2_ccerr& close_error) {
  // Nothing was ever sent when the set-up failed before the connection.
  if (conn_ == nullptr) return;
  // A close has already been sent or received, so another would add nothing.
  if (ngtcp2_conn_in_closing_period(conn_) || ngtcp2_conn_in_draining_period(conn_)) return;
  ngtcp2_pkt_info info{};
  const ngtcp2_ssize written = ngtcp2_conn_write_connection_close(conn_, nullptr, &info, send_buffer_.data(),
                                                                  send_buffer_.size(), &close_error, now());
  // Nothing to send, or ngtcp2 failed to write it; the end goes on without a close.
  if (written <= 0) return;
  boost::system::error_code error;
  socket_.send(asio::buffer(send_buffer_.data(), static_cast<std::size_t>(written)), 0, error);
  if (error == asio::error::would_block || error == asio::error::try_again) {
    // A full send buffer drains in moments; the close is worth a short wait.
    pollfd writable{socket_.native_handle(), POLLOUT, 0};
    // Waits up to 50 ms for room, then tries once more; the outcome is not checked.
    if (::poll(&writable, 1, 50) == 1)
      socket_.send(asio::buffer(send_buffer_.data(), static_cast<std::size_t>(written)), 0, error);
  }
}

// Turns an ngtcp2 error into the connection's end text and, where one is due, the close sent to
// the service.
void State::end_with_library_error(int error) {
  ngtcp2_ccerr close_error;
  ngtcp2_ccerr_default(&close_error);
  switch (error) {
    case NGTCP2_ERR_DRAINING:
    case NGTCP2_ERR_CLOSING:
      // The service closed the connection: nothing more is sent.
      return end(peer_close_text(*ngtcp2_conn_get_ccerr(conn_)));
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT: return end("QUIC handshake timed out: no answer from the service");
    case NGTCP2_ERR_IDLE_CLOSE: return end("QUIC connection timed out: nothing received from the service");
    // The connection is dropped without sending a close.
    case NGTCP2_ERR_DROP_CONN: return end(library_error_text(error));
    case NGTCP2_ERR_CRYPTO: {
      const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
      // The TLS alert is sent back as the close's crypto error. A refusal recorded by the
      // certificate check explains the failure better than the alert.
      ngtcp2_ccerr_set_tls_alert(&close_error, alert, nullptr, 0);
      const std::string refusal = tls::certificate_refusal(tls_.get());
      if (!refusal.empty()) return end("TLS handshake failed: certificate verify failed: " + refusal, &close_error);
      return end(tls_alert_text(alert), &close_error);
    }
    default:
      // ngtcp2 maps the library error to a transport error code for the close.
      ngtcp2_ccerr_set_liberr(&close_error, error, nullptr, 0);
      return end(library_error_text(error), &close_error);
  }
}

// ---- callbacks ------------------------------------------------------------------

Incoming& State::add_incoming(StreamId stream, std::uint64_t window) {
  // try_emplace leaves an existing entry untouched, so a second open keeps its data and window.
  return incoming_.try_emplace(stream, window, Clock::now()).first->second;
}

void State::on_stream_open(StreamId stream) {
  // Bidirectional streams the service opens get the control window.
  if (!is_uni(stream)) {
    add_incoming(stream, kControlStreamWindow);
    return;
  }
  // Registered already by an earlier, higher id. If it is missing from incoming_, the client
  // dropped it, and it is shut in the next flush.
  if (stream < next_service_uni_) {
    // Known already: open without a packet, then dropped.
    if (incoming_.count(stream) == 0) dropped_early_.push_back(stream);
    return;
  }
  // The ones below it are open too, and come first.
  for (; next_service_uni_ <= stream; next_service_uni_ += kStreamIdStep) {
    add_incoming(next_service_uni_, kStreamWindow);
    unaccepted_.insert(next_service_uni_);
  }
}

void State::on_stream_data(StreamId stream, std::uint32_t flags, const std::uint8_t* data, std::size_t size) {
  const auto found = incoming_.find(stream);
  // The connection window is credited so that dropped streams do not use it up; the stream's own
  // window is not extended.
  if (found == incoming_.end()) {
    // A stream the client no longer holds: the data counts as read.
    ngtcp2_conn_extend_max_offset(conn_, size);
    return;
  }
  Incoming& in = found->second;
  in.data.append(reinterpret_cast<const char*>(data), size);
  in.received += size;
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) in.fin = true;
  // Each kSteadyProgress bytes since the last mark start a new quiet spell.
  if (in.received - in.received_then >= kSteadyProgress) in.steady(Clock::now());
  // held_ rises here and feeds the peak statistic.
  held_ += size;
  stats_.peak_held_bytes = std::max(stats_.peak_held_bytes, held_);
}

void State::on_stream_reset(StreamId stream, std::uint64_t code) {
  // A recorded code makes may_send false, so readers stop waiting for more.
  if (const auto found = incoming_.find(stream); found != incoming_.end()) found->second.reset_code = code;
}

void State::on_stream_close(StreamId stream) {
  // Counts only the service's own unidirectional streams.
  if (ngtcp2_conn_is_local_stream(conn_, stream) == 0 && is_uni(stream)) ++stats_.uni_streams_closed;
}

void State::on_stream_stop_sending(StreamId stream) {
  if (const auto found = outgoing_.find(stream); found != outgoing_.end()) found->second.stopped = true;
}

void State::on_acked(StreamId stream, std::uint64_t offset, std::uint64_t size) {
  const auto found = outgoing_.find(stream);
  if (found == outgoing_.end()) return;
  Outgoing& out = found->second;
  // max keeps the mark from moving back. For chunks at 0 (100 bytes) and 100 (50 bytes), an ack of
  // 0..120 drops the first chunk and keeps the second (150 > 120).
  out.acknowledged = std::max(out.acknowledged, offset + size);
  while (!out.chunks.empty() && out.chunks.front().first + out.chunks.front().second.size() <= out.acknowledged)
    out.chunks.pop_front();
}

}  // namespace quorvane::quic::connection_detail
