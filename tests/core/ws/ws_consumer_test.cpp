// The WebSocket consumer against a real WebSocket server (the test peer on
// python3-websockets), over plain TCP and over TLS: what only a WebSocket
// has (the upgrade, its frames and pings, the closing handshake, the URL).
// The feed both transports carry is tested in
// tests/core/feed/feed_consumer_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tests/support/ws_test_support.hpp"

namespace quorvane::ws {
namespace {

using namespace std::chrono_literals;
using testing::actions;
using testing::CapturedLog;
using testing::count_prefixed;
using testing::has_prefixed;
using testing::script_of;
using testing::send_text;
using testing::TestCertificates;
using testing::WsPeer;
using testing::WsPeerOptions;

using Lines = std::vector<std::string>;

class WsConsumerTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  bool tls() const { return GetParam(); }

  std::unique_ptr<WsPeer> peer(std::string script) const {
    WsPeerOptions options;
    options.script = std::move(script);
    if (tls()) {
      options.cert = certificates_->path("server.pem");
      options.key = certificates_->path("server.key");
    }
    return std::make_unique<WsPeer>(options);
  }

  std::unique_ptr<testing::ConsumerRun> consumer(const std::string& url) const {
    return testing::start_ws_consumer(url, tls() ? std::optional(certificates_->pem("ca.pem")) : std::nullopt);
  }

  static std::unique_ptr<TestCertificates> certificates_;
};

std::unique_ptr<TestCertificates> WsConsumerTest::certificates_;

TEST_P(WsConsumerTest, PingsGetExactlyOneAnswerEach) {
  CapturedLog log;
  auto server =
      peer(script_of({actions({send_text(R"({"type":"Ping"})"), R"({"ping":"are you there"})", R"({"wait_texts":1})",
                               send_text(testing::status_message(true)), R"({"close":[1000,"done"]})"}),
                      actions({})}));
  auto run = consumer(server->url());
  // The status comes after both pings, so both answers are out by then;
  // once the first connection is over nothing more can come on it.
  ASSERT_EQ(run->wait_events(4), (Lines{"connected", "connected", "disconnected", "connected"}));
  ASSERT_TRUE(server->wait_for_line("closed 1 1000"));
  const Lines records = server->records();
  EXPECT_EQ(count_prefixed(records, "text 1 "), 1u);
  EXPECT_TRUE(std::find(records.begin(), records.end(), R"(text 1 {"type":"Pong"})") != records.end());
  EXPECT_EQ(count_prefixed(records, "pong 1 "), 1u);
  EXPECT_EQ(log.count("INFO Received app-level ping, sending text pong"), 1u);
  EXPECT_EQ(log.count("INFO Received WS ping, sending WS pong"), 1u);
}

// (A text that does not decode: the feed tests both transports share.)
TEST_P(WsConsumerTest, BinaryFramesAreIgnored) {
  CapturedLog log;
  auto server = peer(script_of({actions({R"({"binary":)" + testing::json_string(testing::alert_message("BIN")) + "}",
                                         send_text(testing::alert_message("NEXT"))})}));
  auto run = consumer(server->url());
  EXPECT_EQ(run->wait_events(2), (Lines{"connected", "alert NEXT"}));
  EXPECT_TRUE(log.has("DEBUG Received binary message (ignored)"));
}

TEST_P(WsConsumerTest, TheHandshakeCarriesExactlyFiveHeadersAndTheUrlsQuery) {
  CapturedLog log;
  auto server = peer(script_of({actions({})}));
  auto run = consumer(server->url("/alerts?region=us&api_key=s%20cr%2Bt%2F"));
  ASSERT_EQ(run->wait_events(1), Lines{"connected"});
  const Lines records = server->records();
  EXPECT_TRUE(std::find(records.begin(), records.end(), "connect 1 /alerts?region=us&api_key=s%20cr%2Bt%2F") !=
              records.end());
  Lines headers;
  for (const std::string& line : records)
    if (line.rfind("header 1 ", 0) == 0) headers.push_back(line.substr(9, line.find(':') - 9));
  std::sort(headers.begin(), headers.end());
  EXPECT_EQ(headers, (Lines{"Connection", "Host", "Sec-WebSocket-Key", "Sec-WebSocket-Version", "Upgrade"}));
  EXPECT_TRUE(std::find(records.begin(), records.end(), "header 1 Host: 127.0.0.1:" + std::to_string(server->port())) !=
              records.end());
  // The query, which holds the API key, stays out of the log.
  EXPECT_TRUE(log.has("INFO Connecting to WebSocket: " + server->url("/alerts")));
  EXPECT_EQ(log.containing("cr%2B"), 0u);
}

// The server's close frame is among the feed tests both transports share.
TEST_P(WsConsumerTest, ServerSideEndsAreErrorsFollowedByANewConnection) {
  struct Case {
    std::string action;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {R"({"fin":true})", {"ERROR WebSocket error: WebSocket stream ended"}},
      {R"({"reset":true})", {"ERROR WebSocket error: WebSocket receive error: Connection reset by peer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    CapturedLog log;
    auto server = peer(script_of({actions({c.action}), actions({})}));
    auto run = consumer(server->url());
    EXPECT_EQ(run->wait_events(3), (Lines{"connected", "disconnected", "connected"}));
    EXPECT_TRUE(server->wait_for_line("connect 2 /"));
    for (const std::string& line : c.lines) EXPECT_TRUE(log.has(line)) << line;
    EXPECT_EQ(log.count("INFO Reconnecting to WebSocket..."), 1u);
  }
}

// A server that never finishes the closing handshake (it stops reading and
// keeps TCP open) cannot hold the connection: after a close frame from the
// server, or a protocol error that fails the connection, the client sends
// its own close frame and drops TCP itself without waiting for the server
// (the read-ahead stream's teardown), and the attempt then ends with its
// error, a Disconnected and a new connection.
struct ClosingCase {
  std::string name;
  std::string raw;   // what the server sends, as hex
  std::string line;  // the error line, or its start
};

std::vector<ClosingCase> closing_cases() {
  return {
      {"close with a code", "880503e8627965", "ERROR WebSocket error: Connection closed by server"},
      {"close without a code", "8800", "ERROR WebSocket error: Connection closed by server"},
      {"ping over 125 bytes", "897e007e" + std::string(252, '0'), "ERROR WebSocket error: WebSocket receive error: "},
      {"fragmented ping", "090161", "ERROR WebSocket error: WebSocket receive error: "},
      {"reserved opcode", "8300", "ERROR WebSocket error: WebSocket receive error: "},
      {"continuation without a start", "800161", "ERROR WebSocket error: WebSocket receive error: "},
      {"one-byte close payload", "880103", "ERROR WebSocket error: WebSocket receive error: "},
      {"close code 1005 on the wire", "880203ed", "ERROR WebSocket error: WebSocket receive error: "},
      {"close reason not UTF-8", "880403e8fffe", "ERROR WebSocket error: WebSocket receive error: "},
      {"a frame of 2^62 bytes", "827f4000000000000000", "ERROR WebSocket error: WebSocket receive error: "},
  };
}

std::string raw_then_hold(const std::string& hex) {
  return actions({R"({"raw":")" + hex + R"("})", R"({"hold":true})"});
}

// How soon an attempt whose closing handshake goes unanswered has ended
// and the next one is connected: the client waits for no answer.
constexpr std::chrono::seconds kUnansweredCloseEnds{3};

TEST_P(WsConsumerTest, AnUnansweredClosingHandshakeEndsTheAttemptSoon) {
  for (const ClosingCase& c : closing_cases()) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(script_of({raw_then_hold(c.raw), actions({})}));
    const auto started = std::chrono::steady_clock::now();
    auto run = consumer(server->url());
    ASSERT_EQ(run->wait_events(3), (Lines{"connected", "disconnected", "connected"}));
    // Were the attempt to wait for the server, it would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kUnansweredCloseEnds);
    EXPECT_TRUE(has_prefixed(log.lines(), c.line)) << c.line;
    EXPECT_TRUE(server->wait_for_line("connect 2 /"));
  }
}

// A quit just as the server closes or breaks the protocol ends the task at
// once: nothing waits for the server.
TEST_P(WsConsumerTest, ShutdownRightAfterAServerSideCloseEndsAtOnce) {
  for (const ClosingCase& c : closing_cases()) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(script_of({raw_then_hold(c.raw)}));
    auto run = testing::start_ws_consumer(server->url(),
                                          tls() ? std::optional(certificates_->pem("ca.pem")) : std::nullopt, 30s);
    ASSERT_FALSE(run->wait_events(1).empty());
    const auto asked = std::chrono::steady_clock::now();
    run->shut_down();
    ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, testing::kImmediateTaskStop);
  }
}

// The server's answer to the upgrade: "HTTP error" only for a status line
// that was read; anything the client did not ask for fails the connection.
TEST_P(WsConsumerTest, UnusableUpgradeAnswersFailTheAttempt) {
  struct Case {
    std::string name;
    std::string entry;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"lower-case status line", R"({"raw_response":"http/1.1 101 Switching Protocols\r\n\r\n"})",
       "ERROR WebSocket error: WebSocket handshake failed: "},
      {"header block over the limit",
       R"({"raw_response":"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n","pad_header":5000000})",
       "ERROR WebSocket error: WebSocket handshake failed: "},
      {"an extension not offered",
       R"({"extra_headers":{"Sec-WebSocket-Extensions":"permessage-deflate"},"actions":[]})",
       "ERROR WebSocket error: WebSocket handshake failed: the server accepted an extension that was not offered"},
      {"a subprotocol not offered", R"({"extra_headers":{"Sec-WebSocket-Protocol":"chat"},"actions":[]})",
       "ERROR WebSocket error: WebSocket handshake failed: the server chose a subprotocol that was not offered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(script_of({c.entry, actions({})}));
    auto run = consumer(server->url());
    EXPECT_EQ(run->wait_events(2), (Lines{"disconnected", "connected"}));
    EXPECT_TRUE(has_prefixed(log.lines(), c.line)) << c.line;
    EXPECT_EQ(log.containing("HTTP error"), 0u);
  }
}

TEST_P(WsConsumerTest, ARefusedUpgradeIsAnErrorAndARetry) {
  CapturedLog log;
  auto server = peer(script_of({R"({"status":401})", actions({})}));
  auto run = consumer(server->url());
  EXPECT_EQ(run->wait_events(2), (Lines{"disconnected", "connected"}));
  EXPECT_TRUE(log.has("ERROR WebSocket error: HTTP error: 401 Unauthorized"));
}

TEST_P(WsConsumerTest, TheConnectedLineShowsTheCanonicalReasonPhrase) {
  CapturedLog log;
  auto server = peer(script_of({R"({"reason_phrase":"Fine By Me","actions":[]})"}));
  auto run = consumer(server->url());
  ASSERT_EQ(run->wait_events(1), Lines{"connected"});
  EXPECT_TRUE(log.has("INFO WebSocket connected (status: 101 Switching Protocols, TCP keepalive: enabled)"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WsConsumerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

TEST(WsConsumer, ShutdownDuringThePauseEndsTheTaskWithoutAReconnectLine) {
  CapturedLog log;
  // A port nobody listens on: bound, never listening.
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket holder(context,
                                      boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  const std::string url = "ws://127.0.0.1:" + std::to_string(holder.local_endpoint().port()) + "/";
  auto run = testing::start_ws_consumer(url, std::nullopt, 30s);
  ASSERT_EQ(run->wait_events(1), Lines{"disconnected"});
  const auto asked = std::chrono::steady_clock::now();
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, testing::kImmediateTaskStop);
  EXPECT_EQ(log.lines(), (Lines{"INFO Connecting to WebSocket: " + url,
                                "ERROR WebSocket error: Failed to connect to 127.0.0.1:" +
                                    std::to_string(holder.local_endpoint().port()) + ": Connection refused"}));
}

TEST(WsConsumer, APlainUrlAtATlsServerIsAHandshakeFailureNotAnHttpError) {
  CapturedLog log;
  TestCertificates certificates;
  WsPeerOptions options;
  options.script = script_of({actions({})});
  options.cert = certificates.path("server.pem");
  options.key = certificates.path("server.key");
  WsPeer server(options);
  auto run = testing::start_ws_consumer("ws://127.0.0.1:" + std::to_string(server.port()) + "/");
  ASSERT_EQ(run->wait_events(1), Lines{"disconnected"});
  EXPECT_EQ(log.containing("ERROR WebSocket error: WebSocket handshake failed: "), 1u);
  EXPECT_EQ(log.containing("HTTP error"), 0u);
}

TEST(WsConsumer, TheConnectingLineShowsNeitherTheQueryNorAPassword) {
  CapturedLog log;
  auto run = testing::start_ws_consumer("ws://trader:s3cret@127.0.0.1:1/feed?api_key=hidden-key");
  ASSERT_EQ(run->wait_events(1), Lines{"disconnected"});
  EXPECT_EQ(log.lines().front(), "INFO Connecting to WebSocket: ws://trader:***@127.0.0.1:1/feed");
  EXPECT_EQ(log.containing("s3cret"), 0u);
  EXPECT_EQ(log.containing("hidden-key"), 0u);
}

// The key in another spelling of its name, or in a fragment: the log shows
// neither; a URL with a fragment is refused, as the key after it (or in
// it) would never reach the service.
TEST(WsConsumer, AKeyInAFragmentOrAnotherSpellingNeverReachesTheLog) {
  struct Case {
    std::string url;
    std::string connecting;
    std::string error;
  };
  const std::string fragment_error =
      "ERROR WebSocket error: Invalid WebSocket URL: a fragment (\"#...\") is not allowed; write a \"#\" as %23";
  const Case cases[] = {
      {"ws://127.0.0.1:1/feed#api_key=hidden-key", "INFO Connecting to WebSocket: ws://127.0.0.1:1/feed#***",
       fragment_error},
      {"ws://127.0.0.1:1/feed#x?api_key=hidden-key", "INFO Connecting to WebSocket: ws://127.0.0.1:1/feed#***",
       fragment_error},
      {"ws://127.0.0.1:1/feed?API_KEY=hidden-key", "INFO Connecting to WebSocket: ws://127.0.0.1:1/feed",
       "ERROR WebSocket error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    CapturedLog log;
    auto run = testing::start_ws_consumer(c.url);
    ASSERT_EQ(run->wait_events(1), Lines{"disconnected"});
    EXPECT_EQ(log.lines().front(), c.connecting);
    EXPECT_EQ(log.containing(c.error), 1u);
    EXPECT_EQ(log.containing("hidden-key"), 0u);
  }
}

TEST(WsConsumer, UnusableUrlsFailEveryAttemptWithoutShowingTheQuery) {
  CapturedLog log;
  auto run = testing::start_ws_consumer("http://127.0.0.1:1/?api_key=hidden-key", std::nullopt, 20ms);
  ASSERT_EQ(run->wait_events(2), (Lines{"disconnected", "disconnected"}));
  EXPECT_TRUE(log.has("ERROR WebSocket error: Invalid WebSocket URL: the scheme must be ws or wss"));
  EXPECT_TRUE(log.has("INFO Connecting to WebSocket: http://127.0.0.1:1/"));
  EXPECT_EQ(log.containing("hidden-key"), 0u);
}

}  // namespace
}  // namespace quorvane::ws
