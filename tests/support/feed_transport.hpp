#pragma once
// The alert service's feed over either transport, as the feed tests that
// both transports share drive it: the transport's test peer and consumer,
// the steps of the peer's script, what the peer records and what the
// consumer logs. What only one transport has is tested in its own consumer
// test (tests/core/ws/, tests/core/quic/).

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/consumer_test_support.hpp"
#include "tests/support/quic_test_support.hpp"
#include "tests/support/ws_script.hpp"
#include "tests/support/ws_test_support.hpp"

namespace quorvane::testing {

class FeedTransport {
 public:
  using Lines = std::vector<std::string>;

  virtual ~FeedTransport() = default;

  // The peer, with one script entry per connection (as script_of() takes
  // them).
  virtual std::unique_ptr<PeerProcess> peer(const Lines& connections) const = 0;
  // The feed's URL at `peer`.
  virtual std::string url(const PeerProcess& peer) const = 0;
  // The consumer's task for `url`, trusting the test CA.
  virtual std::unique_ptr<ConsumerRun> consumer(const std::string& url) const = 0;

  // Steps of a connection's actions: one message of the feed; a wait
  // until the client has sent `count` messages on this connection (its
  // login aside); the service's own close of the connection.
  virtual std::string message(std::string_view text) const = 0;
  virtual std::string wait_for_client_messages(int count) const = 0;
  virtual std::string service_close() const = 0;
  // A connection entry whose opening the service never completes.
  virtual std::string held_opening() const = 0;

  // The peer's records: the `connection`th connection's start; a message
  // the client sent on it (its login aside), and the start of every such
  // record; the client's close at shutdown on the first connection; that
  // the client is inside the opening the service holds (a start of a
  // line); the client's close when it stops there, where the peer sees
  // one; the end of the first connection after service_close().
  virtual std::string connect_record(int connection) const = 0;
  virtual std::string client_message_record(int connection, std::string_view text) const = 0;
  virtual std::string client_message_records(int connection) const = 0;
  virtual std::string shutdown_close_record() const = 0;
  virtual std::string held_opening_record() const = 0;
  virtual std::optional<std::string> held_opening_close_record() const = 0;
  virtual std::string service_close_record() const = 0;
  // The client's answer to the feed's Ping, as it sends it.
  virtual std::string pong() const = 0;

  // The consumer's lines: once connected to `peer`; for a NewsContext and
  // a Status; for a message that does not decode (the decoder's error, the
  // message); for a Ping, when it logs one; at shutdown while connected;
  // after service_close(); before a new attempt; every line of all of
  // them (a shutdown while the service holds the opening) at `peer`.
  virtual Lines connected_lines(const PeerProcess& peer) const = 0;
  virtual std::string news_line(std::string_view symbol) const = 0;
  virtual std::string status_line(bool connected) const = 0;
  virtual std::string parse_failure_line(std::string_view error, std::string_view message) const = 0;
  virtual std::optional<std::string> ping_line() const = 0;
  virtual std::string shutdown_line() const = 0;
  virtual Lines service_close_lines() const = 0;
  virtual std::string reconnect_line() const = 0;
  virtual Lines held_opening_stop_lines(const PeerProcess& peer) const = 0;
  // Part of the line of every failed attempt.
  virtual std::string error_mark() const = 0;
};

// The WebSocket feed (tests/peers/ws_peer.py), plain or over TLS.
class WsFeedTransport final : public FeedTransport {
 public:
  // With `certificates`, over TLS.
  explicit WsFeedTransport(const TestCertificates* certificates) : certificates_(certificates) {}

  std::unique_ptr<PeerProcess> peer(const Lines& connections) const override {
    WsPeerOptions options;
    options.script = script_of(connections);
    if (certificates_ != nullptr) {
      options.cert = certificates_->path("server.pem");
      options.key = certificates_->path("server.key");
    }
    return std::make_unique<WsPeer>(options);
  }
  std::string url(const PeerProcess& peer) const override {
    return static_cast<const WsPeer&>(peer).url(std::string(kPath));
  }
  std::unique_ptr<ConsumerRun> consumer(const std::string& url) const override {
    return start_ws_consumer(url,
                             certificates_ != nullptr ? std::optional(certificates_->pem("ca.pem")) : std::nullopt);
  }

  std::string message(std::string_view text) const override { return send_text(text); }
  std::string wait_for_client_messages(int count) const override {
    return R"({"wait_texts":)" + std::to_string(count) + "}";
  }
  std::string service_close() const override { return R"({"close":[1000,"bye"]})"; }
  std::string held_opening() const override { return R"({"hang":true})"; }

  std::string connect_record(int connection) const override {
    return "connect " + std::to_string(connection) + " " + std::string(kPath);
  }
  std::string client_message_record(int connection, std::string_view text) const override {
    return client_message_records(connection) + std::string(text);
  }
  std::string client_message_records(int connection) const override {
    return "text " + std::to_string(connection) + " ";
  }
  // A close frame without a status code.
  std::string shutdown_close_record() const override { return "closed 1 1005"; }
  std::string held_opening_record() const override { return connect_record(1); }
  // The upgrade was never answered: there is no WebSocket to close.
  std::optional<std::string> held_opening_close_record() const override { return std::nullopt; }
  std::string service_close_record() const override { return "closed 1 1000"; }
  std::string pong() const override { return R"({"type":"Pong"})"; }

  Lines connected_lines(const PeerProcess& peer) const override {
    return {"INFO Connecting to WebSocket: " + url(peer),
            "INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"};
  }
  std::string news_line(std::string_view symbol) const override {
    return "DEBUG Received NewsContext for " + std::string(symbol);
  }
  std::string status_line(bool connected) const override {
    return std::string("DEBUG Received status: connected=") + (connected ? "true" : "false");
  }
  std::string parse_failure_line(std::string_view error, std::string_view message) const override {
    return "WARN Failed to parse WebSocket message: " + std::string(error) + " - " + std::string(message);
  }
  std::optional<std::string> ping_line() const override { return "INFO Received app-level ping, sending text pong"; }
  std::string shutdown_line() const override { return "INFO Shutdown signal received, closing WebSocket"; }
  Lines service_close_lines() const override {
    return {R"(INFO Alert WS: received Close frame from server: Some(CloseFrame { code: 1000, reason: "bye" }))",
            "ERROR WebSocket error: Connection closed by server"};
  }
  std::string reconnect_line() const override { return "INFO Reconnecting to WebSocket..."; }
  Lines held_opening_stop_lines(const PeerProcess& peer) const override {
    return {"INFO Connecting to WebSocket: " + url(peer), "INFO Shutdown requested, stopping WebSocket consumer"};
  }
  std::string error_mark() const override { return "WebSocket error"; }

 private:
  static constexpr std::string_view kPath = "/alerts";
  const TestCertificates* certificates_;
};

// The QUIC feed (tests/peers/quic_peer.mjs), with the API key "key".
class QuicFeedTransport final : public FeedTransport {
 public:
  explicit QuicFeedTransport(const TestCertificates& certificates) : certificates_(certificates) {}

  std::unique_ptr<PeerProcess> peer(const Lines& connections) const override {
    QuicPeerOptions options;
    options.script = script_of(connections);
    options.cert = certificates_.path("server.pem");
    options.key = certificates_.path("server.key");
    return std::make_unique<QuicPeer>(options);
  }
  std::string url(const PeerProcess& peer) const override { return static_cast<const QuicPeer&>(peer).url(); }
  std::unique_ptr<ConsumerRun> consumer(const std::string& url) const override {
    return start_quic_consumer(url, "key", certificates_.pem("ca.pem"));
  }

  std::string message(std::string_view text) const override { return R"({"message":)" + json_string(text) + "}"; }
  std::string wait_for_client_messages(int count) const override {
    return R"({"wait_lines":)" + std::to_string(count) + "}";
  }
  std::string service_close() const override { return R"({"close":[7,"going away"]})"; }
  // The auth line is never answered.
  std::string held_opening() const override { return R"({"no_reply":true})"; }

  std::string connect_record(int connection) const override { return "connect " + std::to_string(connection); }
  std::string client_message_record(int connection, std::string_view text) const override {
    return client_message_records(connection) + hex(text);
  }
  std::string client_message_records(int connection) const override {
    return "line " + std::to_string(connection) + " ";
  }
  std::string shutdown_close_record() const override { return "closed 1 app 0 shutdown"; }
  std::string held_opening_record() const override { return "auth 1 "; }
  std::optional<std::string> held_opening_close_record() const override { return shutdown_close_record(); }
  std::string service_close_record() const override { return "closed 1 app 7 going away"; }
  // One line of 18 bytes.
  std::string pong() const override { return "{\"action\":\"pong\"}\n"; }

  Lines connected_lines(const PeerProcess& peer) const override {
    return {"INFO QUIC alerts: connected to 127.0.0.1:" + std::to_string(peer.port()),
            "INFO QUIC alerts: authenticated"};
  }
  std::string news_line(std::string_view symbol) const override {
    return "DEBUG QUIC alert: received NewsContext for " + std::string(symbol);
  }
  std::string status_line(bool connected) const override {
    return std::string("DEBUG QUIC alert: status connected=") + (connected ? "true" : "false");
  }
  std::string parse_failure_line(std::string_view error, std::string_view message) const override {
    return "WARN QUIC alert: failed to parse message: " + std::string(error) + " - " + std::string(message);
  }
  std::optional<std::string> ping_line() const override { return std::nullopt; }
  std::string shutdown_line() const override { return "INFO QUIC alerts: shutdown signal"; }
  Lines service_close_lines() const override {
    const std::string closed = "Connection closed by the service: application error 7 (going away)";
    return {"ERROR QUIC alert: uni stream accept error: " + closed,
            "ERROR QUIC alert error: QUIC uni stream error: " + closed};
  }
  std::string reconnect_line() const override { return "INFO Reconnecting to QUIC alerts..."; }
  // Connected, not yet authenticated: the connection is closed as at any
  // shutdown.
  Lines held_opening_stop_lines(const PeerProcess& peer) const override {
    return {connected_lines(peer).front(), shutdown_line()};
  }
  std::string error_mark() const override { return "QUIC alert error"; }

 private:
  const TestCertificates& certificates_;
};

enum class FeedTransportKind { WebSocket, WebSocketTls, Quic };

inline void PrintTo(FeedTransportKind kind, std::ostream* out) {
  static constexpr const char* kNames[] = {"WebSocket", "WebSocketTls", "Quic"};
  *out << kNames[static_cast<int>(kind)];
}

inline std::unique_ptr<FeedTransport> feed_transport(FeedTransportKind kind, const TestCertificates& certificates) {
  switch (kind) {
    case FeedTransportKind::WebSocket: return std::make_unique<WsFeedTransport>(nullptr);
    case FeedTransportKind::WebSocketTls: return std::make_unique<WsFeedTransport>(&certificates);
    case FeedTransportKind::Quic: return std::make_unique<QuicFeedTransport>(certificates);
  }
  return nullptr;
}

}  // namespace quorvane::testing
