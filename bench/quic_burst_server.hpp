/*
 * Runs a QUIC server on a loopback UDP socket that waits, for each connection, for a line from the
 * client. It then replies with a fixed status line and pushes a prebuilt, length-prefixed message
 * over fresh unidirectional streams until `count` copies have gone out. QuicBurstServer owns the
 * socket, the certificate paths and the framed message. Each serve_one builds a Connection that
 * borrows them, drives ngtcp2 from a single poll loop and frees its QUIC and TLS state when run
 * returns. In every pass of that loop, incoming datagrams or expired timers come first, then
 * write() sends all that flow control and the congestion window allow.
 */
#pragma once
// A minimal QUIC alert service for the receive benchmark: ngtcp2's server
// side with GnuTLS, one connection at a time. After the client's auth line
// it answers ok and writes `count` copies of one message, each on a
// unidirectional stream of its own (the 4-byte length, then the text), as
// fast as the client's stream credit and the congestion controller allow,
// then waits for the client to close. It runs in a process of its own
// (bench/quic_burst_sender.cpp), so the benchmark's memory figures are the
// client's alone.
//
// Why not the test peer: @matrixai/quic under Node.js opens about 2,600
// streams a second on this machine, so a burst measured through it
// measures the peer. The tests keep that peer, a QUIC stack other than the
// client's; this sender only has to be fast.

#include <arpa/inet.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/quorvane-core/src/quic/protocol.hpp"

namespace quorvane::bench {

class QuicBurstServer {
 public:
  QuicBurstServer(std::string cert_file, std::string key_file, const std::string& message, std::size_t count)
      : cert_file_(std::move(cert_file)), key_file_(std::move(key_file)), count_(count) {
    // The message is framed as a 4-byte big-endian length, then the text. For a 1,300-byte text
    // the size is 0x514: i=0 shifts by 24 and gives 0x00, then 0x00, 0x05, 0x14, so message_ ends
    // up 1,304 bytes long.
    message_.resize(4);
    const auto size = static_cast<std::uint32_t>(message.size());
    for (int i = 0; i < 4; ++i) message_[static_cast<std::size_t>(i)] = static_cast<char>(size >> (24 - 8 * i));
    message_ += message;
    // The zeroed address leaves the port at 0, so the system picks a free one. getsockname stores
    // it in local_ for port() and for the local half of each connection's path.
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local_), &length) != 0)
      throw std::runtime_error("cannot bind the QUIC burst server");
  }
  ~QuicBurstServer() { ::close(fd_); }
  // Copying is removed because two copies would both close the same descriptor.
  QuicBurstServer(const QuicBurstServer&) = delete;
  QuicBurstServer& operator=(const QuicBurstServer&) = delete;

  std::uint16_t port() const { return ntohs(local_.sin_port); }

  // Serves the next connection to its end (or 30 s of silence).
  void serve_one() { Connection(*this).run(); }

 private:
  // ngtcp2 timestamps are in nanoseconds. steady_clock's epoch is arbitrary, which is enough here
  // because only differences and comparisons with ngtcp2's expiry are used.
  static ngtcp2_tstamp now() {
    return static_cast<ngtcp2_tstamp>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

  // Per-connection QUIC and TLS state plus progress counters, living for exactly one run().
  class Connection {
   public:
    explicit Connection(QuicBurstServer& server) : server_(server) {}
    // The QUIC connection is deleted before the TLS session it holds as its native handle.
    ~Connection() {
      if (conn_) ngtcp2_conn_del(conn_);
      if (session_) gnutls_deinit(session_);
      if (credentials_) gnutls_certificate_free_credentials(credentials_);
    }

    void run() {
      std::vector<std::uint8_t> packet(65536);
      // Each received datagram pushes this deadline forward. So run returns after 30 s with no
      // incoming packets, or as soon as reading, timer handling or writing fails.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < give_up) {
        const ngtcp2_tstamp expiry = conn_ ? ngtcp2_conn_get_expiry(conn_) : UINT64_MAX;
        const ngtcp2_tstamp at = now();
        int wait_ms = 100;
        // The wait is ngtcp2's next timer in ms, rounded up. An expiry 2.5 ms away gives 2,500,000
        // / 1,000,000 + 1 = 3 ms, and an expiry already past gives 0. Without a connection or
        // timer the wait stays 100, and std::min caps every wait at 100 ms.
        if (expiry != UINT64_MAX) wait_ms = expiry <= at ? 0 : static_cast<int>((expiry - at) / 1000000 + 1);
        pollfd readable{server_.fd_, POLLIN, 0};
        if (::poll(&readable, 1, std::min(wait_ms, 100)) > 0) {
          // Every queued datagram is read without blocking before anything is written, so a burst
          // of acknowledgements is handled in one pass.
          for (;;) {
            sockaddr_in from{};
            socklen_t from_length = sizeof from;
            const ssize_t got = ::recvfrom(server_.fd_, packet.data(), packet.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &from_length);
            if (got <= 0) break;
            give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Until a connection exists, each datagram is tried as a client Initial. Datagrams
            // that fail are dropped and reading goes on.
            if (!conn_ && !accept(packet.data(), static_cast<std::size_t>(got), from)) continue;
            const int status =
                ngtcp2_conn_read_pkt(conn_, &path_, &info_, packet.data(), static_cast<std::size_t>(got), now());
            if (status != 0) return;  // the client closed (or broke) the connection
          }
        } else if (conn_ && expiry <= now()) {
          if (ngtcp2_conn_handle_expiry(conn_, now()) != 0) return;
        }
        // Writing follows every wake-up, since both new packets and fired timers can open credit
        // or call for acknowledgements.
        if (conn_ && !write()) return;
      }
    }

   private:
    // Returns false when the datagram is no acceptable first packet or the connection can't be
    // created. Failures in setting up TLS throw instead.
    bool accept(const std::uint8_t* data, std::size_t size, const sockaddr_in& from) {
      ngtcp2_pkt_hd header;
      if (ngtcp2_accept(&header, data, size) != 0) return false;
      remote_ = from;
      // The path points at local_ in the server and at remote_ in this object, so both must
      // outlive conn_.
      path_ = {{reinterpret_cast<ngtcp2_sockaddr*>(&server_.local_), sizeof server_.local_},
               {reinterpret_cast<ngtcp2_sockaddr*>(&remote_), sizeof remote_},
               nullptr};
      ngtcp2_callbacks callbacks{};
      callbacks.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
      callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
      callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
      callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
      callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
      callbacks.update_key = ngtcp2_crypto_update_key_cb;
      callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
      callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
      callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
      callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
      // GnuTLS supplies all randomness: ngtcp2's own, new connection IDs and stateless reset
      // tokens.
      callbacks.rand = [](std::uint8_t* dest, std::size_t size, const ngtcp2_rand_ctx*) {
        (void)gnutls_rnd(GNUTLS_RND_RANDOM, dest, size);
      };
      callbacks.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t size,
                                           void*) {
        (void)gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, size);
        cid->datalen = size;
        (void)gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN);
        return 0;
      };
      // Stream data is only searched for a newline. Any chunk holding one marks the client
      // authenticated, whatever the text is. The consumed bytes are handed back as stream and
      // connection credit, so the client's sending never stalls on this side's windows.
      callbacks.recv_stream_data = [](ngtcp2_conn* conn, std::uint32_t, std::int64_t stream, std::uint64_t,
                                      const std::uint8_t* data, std::size_t size, void* self, void*) {
        auto& connection = *static_cast<Connection*>(self);
        if (std::memchr(data, '\n', size) != nullptr) connection.authenticated_ = true;
        ngtcp2_conn_extend_max_stream_offset(conn, stream, size);
        ngtcp2_conn_extend_max_offset(conn, size);
        return 0;
      };

      ngtcp2_settings settings;
      ngtcp2_settings_default(&settings);
      settings.initial_ts = now();
      // Full Ethernet-sized datagrams from the start (PMTUD would get there
      // later): one alert, one datagram.
      settings.max_tx_udp_payload_size = 1452;
      ngtcp2_transport_params params;
      ngtcp2_transport_params_default(&params);
      // The client may open one bidirectional stream, which carries its auth line and the reply.
      // write() and took() take that stream's ID to be 0.
      params.initial_max_streams_bidi = 1;
      params.initial_max_stream_data_bidi_remote = 64 * 1024;
      params.initial_max_data = 1024 * 1024;
      // Matches the 30-second give-up in run.
      params.max_idle_timeout = 30 * NGTCP2_SECONDS;
      // A server must echo the client's original destination connection ID in its transport
      // parameters.
      params.original_dcid = header.dcid;
      params.original_dcid_present = 1;
      ngtcp2_cid scid;
      scid.datalen = 18;
      (void)gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
      // `this` is the user data that the recv_stream_data callback casts back to a Connection.
      if (ngtcp2_conn_server_new(&conn_, &header.scid, &scid, &path_, header.version, &callbacks, &settings, &params,
                                 nullptr, this) != 0)
        return false;

      // Only TLS 1.3 is allowed, since QUIC requires it, along with a fixed set of AEAD ciphers
      // and groups. TLS 1.3 compatibility mode is turned off.
      static constexpr char kPriorities[] =
          "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
          "-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";
      // ALPN is set as mandatory, so a client that doesn't offer this protocol fails the
      // handshake.
      static const gnutls_datum_t kAlpnDatum{reinterpret_cast<unsigned char*>(const_cast<char*>(quic::kAlpn.data())),
                                             static_cast<unsigned>(quic::kAlpn.size())};
      if (gnutls_certificate_allocate_credentials(&credentials_) != 0 ||
          gnutls_certificate_set_x509_key_file(credentials_, server_.cert_file_.c_str(), server_.key_file_.c_str(),
                                               GNUTLS_X509_FMT_PEM) != 0 ||
          gnutls_init(&session_, GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA) != 0 ||
          ngtcp2_crypto_gnutls_configure_server_session(session_) != 0 ||
          gnutls_priority_set_direct(session_, kPriorities, nullptr) != 0 ||
          gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials_) != 0 ||
          gnutls_alpn_set_protocols(session_, &kAlpnDatum, 1, GNUTLS_ALPN_MANDATORY) != 0)
        throw std::runtime_error("cannot set up the burst server's TLS");
      // The session's pointer is this conn_ref, which lets ngtcp2's GnuTLS callbacks find the
      // connection. The native handle links the connection back to the session.
      conn_ref_.get_conn = [](ngtcp2_crypto_conn_ref* ref) { return static_cast<Connection*>(ref->user_data)->conn_; };
      conn_ref_.user_data = this;
      gnutls_session_set_ptr(session_, &conn_ref_);
      ngtcp2_conn_set_tls_native_handle(conn_, session_);
      return true;
    }

    // Everything that may go out now: the reply, then message streams
    // while the client's credit and the congestion window allow.
    bool write() {
      static constexpr std::string_view kReply = "{\"status\":\"ok\"}\n";
      std::uint8_t datagram[1500];
      for (;;) {
        std::int64_t stream = -1;
        ngtcp2_vec data{};
        std::size_t data_count = 0;
        // The MORE flag lets ngtcp2 pack several streams into one datagram. It answers WRITE_MORE
        // while room is left.
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        // The reply goes first, and only once the newline has arrived. Message streams start only
        // after all of its bytes have been accepted.
        if (authenticated_ && replied_ < kReply.size()) {
          stream = 0;
          data = {reinterpret_cast<std::uint8_t*>(const_cast<char*>(kReply.data())) + replied_,
                  kReply.size() - replied_};
          data_count = 1;
        } else if (authenticated_ && sent_ < server_.count_) {
          // A new stream opens only when the previous message is complete (took resets current_ to
          // -1) and the peer's stream limit leaves room. Otherwise no stream data is offered, and
          // only acknowledgements and other control frames go out.
          if (current_ < 0 && ngtcp2_conn_get_streams_uni_left(conn_) > 0) {
            if (ngtcp2_conn_open_uni_stream(conn_, &current_, nullptr) != 0) return false;
            offset_ = 0;
          }
          if (current_ >= 0) {
            stream = current_;
            data = {reinterpret_cast<std::uint8_t*>(server_.message_.data()) + offset_,
                    server_.message_.size() - offset_};
            data_count = 1;
            // The FIN rides with the last bytes, so each message stream closes as soon as it has
            // been sent in full.
            flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
          }
        }
        ngtcp2_ssize accepted = -1;
        const ngtcp2_ssize written =
            ngtcp2_conn_writev_stream(conn_, nullptr, &info_, datagram, sizeof datagram, &accepted, flags, stream,
                                      data_count ? &data : nullptr, data_count, now());
        // Bytes can be accepted even when the call returns WRITE_MORE, so progress is recorded
        // before the result is checked.
        if (accepted > 0) took(stream, static_cast<std::size_t>(accepted));
        if (written == NGTCP2_ERR_WRITE_MORE) continue;
        if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
          // Flow control: only what is not stream data goes out now.
          const ngtcp2_ssize rest = ngtcp2_conn_writev_stream(conn_, nullptr, &info_, datagram, sizeof datagram,
                                                              nullptr, 0, -1, nullptr, 0, now());
          // Nothing more can go out until new credit arrives, so the rest of writing waits for the
          // next pass of run's loop.
          if (rest > 0) (void)send_to(server_.fd_, datagram, static_cast<std::size_t>(rest), remote_);
          return true;
        }
        if (written < 0) return false;
        // Zero means nothing else can be sent now, for example because the congestion window is
        // full.
        if (written == 0) return true;
        (void)send_to(server_.fd_, datagram, static_cast<std::size_t>(written), remote_);
      }
    }

    // Bytes on stream 0 count toward the reply. Other bytes advance the current message, and at
    // 1,304 of 1,304 bytes the message counts as sent and frees the slot for the next stream.
    void took(std::int64_t stream, std::size_t size) {
      if (stream == 0) {
        replied_ += size;
        return;
      }
      offset_ += size;
      if (offset_ == server_.message_.size()) {
        ++sent_;
        current_ = -1;
      }
    }

    // A send refused with EAGAIN is retried after waiting up to 10 ms for room. Any other result,
    // success or error, is returned as sendto gave it.
    static ssize_t send_to(int fd, const std::uint8_t* data, std::size_t size, const sockaddr_in& to) {
      for (;;) {
        const ssize_t sent = ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent >= 0 || errno != EAGAIN) return sent;
        pollfd writable{fd, POLLOUT, 0};
        (void)::poll(&writable, 1, 10);
      }
    }

    QuicBurstServer& server_;
    sockaddr_in remote_{};
    ngtcp2_path path_{};
    ngtcp2_pkt_info info_{};
    ngtcp2_conn* conn_ = nullptr;
    ngtcp2_crypto_conn_ref conn_ref_{};
    gnutls_certificate_credentials_t credentials_ = nullptr;
    gnutls_session_t session_ = nullptr;
    // Set by the stream callback once a newline arrives. It gates both the reply and the messages.
    bool authenticated_ = false;
    // Bytes of the reply ngtcp2 has accepted so far.
    std::size_t replied_ = 0;
    std::size_t sent_ = 0;
    // ID of the message stream being written, or -1 when none is open.
    std::int64_t current_ = -1;
    // Bytes of message_ accepted on current_.
    std::size_t offset_ = 0;
  };

  std::string cert_file_;
  std::string key_file_;
  // The length-prefixed frame sent on every message stream.
  std::string message_;
  // Number of messages each connection receives.
  std::size_t count_;
  int fd_ = -1;
  sockaddr_in local_{};
};

}  // namespace quorvane::bench
