// The QUIC consumer against a real QUIC server of another stack (the test
// peer on @matrixai/quic): what only QUIC has (the handshake and its
// refusals, the auth line and its reply, one stream per message and its
// limits, the keep-alive). The feed both transports carry is tested in
// tests/core/feed/feed_consumer_test.cpp.

#include <gtest/gtest.h>

#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/quic_test_support.hpp"
#include "tests/support/ws_script.hpp"
#include "tools/quorvane-core/src/feed/server_message.hpp"

namespace quorvane::quic {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::count_prefixed;
using testing::has_prefixed;
using testing::hex;
using testing::QuicPeer;
using testing::QuicPeerOptions;
using testing::TestCertificates;

using Lines = std::vector<std::string>;
namespace asio = boost::asio;

class QuicConsumerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  static QuicPeerOptions peer_options(std::string script) {
    QuicPeerOptions options;
    options.script = std::move(script);
    options.cert = certificates_->path("server.pem");
    options.key = certificates_->path("server.key");
    return options;
  }
  static std::unique_ptr<QuicPeer> peer(std::string script) {
    return std::make_unique<QuicPeer>(peer_options(std::move(script)));
  }

  static std::unique_ptr<testing::ConsumerRun> consumer(const std::string& url,
                                                        std::optional<std::string> api_key = "key",
                                                        TransportTimes times = testing::short_transport_times()) {
    return testing::start_quic_consumer(url, std::move(api_key), certificates_->pem("ca.pem"), testing::kTestPause,
                                        times);
  }

  static std::unique_ptr<TestCertificates> certificates_;
};

std::unique_ptr<TestCertificates> QuicConsumerTest::certificates_;

std::string message(std::string_view text) { return R"({"message":)" + testing::json_string(text) + "}"; }
std::string stream_hex(std::string_view bytes) { return R"({"stream_hex":")" + std::string(bytes) + R"("})"; }
// `count` streams of `bytes` each that the peer never ends.
std::string left_open(std::string_view bytes, int count = 1) {
  return R"({"stream_hex":")" + std::string(bytes) + R"(","end":false,"count":)" + std::to_string(count) + "}";
}
std::string entry(std::string_view fields) { return "{" + std::string(fields) + "}"; }

// A stream whose data comes after that of the stream behind it is still
// handled first: the order is the order the service opened them in.
TEST_F(QuicConsumerTest, AStreamWhoseDataComesLateIsNotOvertaken) {
  auto server = peer(testing::script_of({testing::actions(
      {entry(R"("reversed":[)" + message(testing::alert_message("FIRST")) + "," +
             message(testing::news_message("FIRST")) + "," + message(testing::alert_message("THIRD")) + "]")})}));
  auto run = consumer(server->url());
  EXPECT_EQ(run->wait_events(4), (Lines{"connected", "alert FIRST", "news FIRST", "alert THIRD"}));
}

// The times of the tests below: a stalled stream is given up after
// `quiet`, the reply must come within `reply`.
TransportTimes hostile_times(std::chrono::milliseconds quiet, std::chrono::milliseconds reply = 10s) {
  TransportTimes times = testing::short_transport_times();
  times.stream_quiet_limit = quiet;
  times.reply_timeout = reply;
  return times;
}

// 4 + 1000 bytes announced, 4 + 10 sent, never ended.
const std::string kStalledStream = "000003e8" + std::string(20, '0');

// A stream that stops, or trickles, is given up once it has been quiet for
// the limit; the complete messages behind it, waiting all that time, are
// handled in order, on the same connection.
TEST_F(QuicConsumerTest, AStalledOrTrickledStreamIsGivenUpAndTheMessagesBehindItFollow) {
  struct Case {
    std::string name;
    std::string stream;  // the peer's action
    std::chrono::milliseconds quiet;
    std::string warning;  // the start of the WARN line
  };
  const std::vector<Case> cases = {
      {"stalled", left_open(kStalledStream), 2s,
       "WARN QUIC alert: stream 3 given up after 2 s quiet: 14 of 1004 bytes arrived"},
      // 1 byte a second: the length is in after 3 s, then the message's
      // first bytes trickle on, less than the 1 KiB that counts as
      // progress.
      {"trickled",
       R"({"message":)" + testing::json_string(testing::alert_message("SLOW")) + R"(,"pad_to":100000,"trickle":1})", 6s,
       "WARN QUIC alert: stream 3 given up after 6 s quiet: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(testing::script_of(
        {testing::actions({c.stream, message(testing::alert_message("NEXT")), message(testing::news_message("NEXT")),
                           message(testing::alert_message("LAST"))})}));
    auto run = consumer(server->url(), "key", hostile_times(c.quiet));
    EXPECT_EQ(run->wait_events(4, c.quiet + 3 * testing::kEventDeadline),
              (Lines{"connected", "alert NEXT", "news NEXT", "alert LAST"}));
    const Lines lines = log.lines();
    EXPECT_EQ(count_prefixed(lines, c.warning), 1u) << testing::describe_lines(lines);
    EXPECT_EQ(log.containing("WARN"), 1u);
    EXPECT_TRUE(server->wait_for_line("stopped 1 3", testing::kEventDeadline))
        << testing::describe_lines(server->records());
    EXPECT_EQ(log.containing("QUIC alert error"), 0u);
  }
}

// How soon a hundred stalled streams are all given up, from the stall:
// about one quiet limit, where one after another they would take a hundred.
constexpr std::chrono::seconds kGivenUpTogether{30};

// Every stream the client grants, each stalled: they are given up together,
// about one limit after they stalled (one after another they would take a
// hundred limits), and the alert behind them comes on the same connection;
// so too when their messages are longer than the streams' first window,
// which the client raises for each in its turn, and they stalled below it.
TEST_F(QuicConsumerTest, AHundredStalledStreamsAreGivenUpTogether) {
  struct Case {
    std::string name;
    std::string stream;    // the bytes of each, left open
    std::string given_up;  // the end of each one's WARN line
  };
  const std::vector<Case> cases = {
      {"1,004 bytes declared", kStalledStream, " given up after 3 s quiet: 14 of 1004 bytes arrived"},
      {"100,004 bytes declared, 20,004 sent", "000186a0" + std::string(2 * 20'000, '2'),
       " given up after 3 s quiet: 20004 of 100004 bytes arrived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(
        testing::script_of({testing::actions({left_open(c.stream, 100), message(testing::alert_message("NEXT"))})}));
    auto run = consumer(server->url(), "key", hostile_times(3s));
    ASSERT_TRUE(server->wait_for_line("left_open 1 399", 3 * testing::kEventDeadline))
        << testing::describe_lines(server->records());
    const auto stalled = std::chrono::steady_clock::now();
    EXPECT_EQ(run->wait_events(2, 6 * testing::kEventDeadline), (Lines{"connected", "alert NEXT"}));
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, kGivenUpTogether);
    EXPECT_EQ(log.containing(c.given_up), 100u) << testing::describe_lines(log.lines());
    // Each stream's stop reaches the peer on its own.
    EXPECT_TRUE(server->wait_for([](const Lines& records) { return count_prefixed(records, "stopped 1 ") == 100; },
                                 testing::kEventDeadline))
        << testing::describe_lines(server->records());
    EXPECT_EQ(log.containing("QUIC alert error"), 0u);
  }
}

// A message the service writes at once completes whatever its length: the
// client lets its stream take all of it, however little that is beyond the
// first window, and the service hears so.
TEST_F(QuicConsumerTest, EveryMessageUpToTheLimitCompletes) {
  // Each message's length, after its 4-byte length.
  const std::vector<int> lengths = {
      32'764,     // 32,768 in all: the stream's first window, exactly
      32'765,     // one byte beyond it
      35'996,     // 36,000 in all
      40'956,     // 40,960 in all: 8 KiB beyond the first window
      40'957,     // 40,961 in all
      65'532,     // 65,536 in all
      1'000'000,  // the longest message
  };
  CapturedLog log;
  std::vector<std::string> steps;
  Lines expected{"connected"};
  for (const int length : lengths) {
    const std::string symbol = "L" + std::to_string(length);
    steps.push_back(R"({"message":)" + testing::json_string(testing::alert_message(symbol)) + R"(,"pad_to":)" +
                    std::to_string(length) + "}");
    expected.push_back("alert " + symbol);
  }
  steps.push_back(message(testing::alert_message("LAST")));
  expected.push_back("alert LAST");
  auto server = peer(testing::script_of({testing::actions(steps)}));
  // A message held up is not given up while the test waits for it.
  auto run = consumer(server->url(), "key", hostile_times(60s));
  EXPECT_EQ(run->wait_events(expected.size(), 3 * testing::kEventDeadline), expected);
  EXPECT_EQ(log.containing("WARN"), 0u) << testing::describe_lines(log.lines());
}

// The message being read completes while every other window is full: a
// 1 MB message taken (which the transport may not have handed back to the
// connection's window yet), then the next 1 MB message with the 99 streams
// behind it full, and the client's own stream full behind its reply. What
// the client holds stays within its bound.
TEST_F(QuicConsumerTest, TheMessageBeingReadCompletesWhileEveryOtherWindowIsFull) {
  CapturedLog log;
  const auto padded = [](const std::string& symbol, int length) {
    return R"({"message":)" + testing::json_string(testing::alert_message(symbol)) + R"(,"pad_to":)" +
           std::to_string(length) + "}";
  };
  std::string together = R"({"together":[)" + padded("HEAD", 1'000'000);
  Lines expected{"connected", "alert BEFORE", "alert HEAD"};
  for (int i = 0; i < 99; ++i) {
    together += "," + padded("F" + std::to_string(i), 32'764);
    expected.push_back("alert F" + std::to_string(i));
  }
  together += "]}";
  expected.push_back("alert LAST");
  // The reply line, then bytes the client never reads, up to the stream's
  // window but for a little.
  const std::string reply = hex("{\"status\":\"ok\"}\n") + std::string(2 * 65'000, '7');
  const std::string steps =
      testing::actions({padded("BEFORE", 1'000'000), together, message(testing::alert_message("LAST"))});
  auto server = peer(testing::script_of({R"({"reply_hex":")" + reply + R"(",)" + steps.substr(1)}));
  std::mutex mutex;
  std::vector<ConnectionStats> ends;
  // A message held up is not given up while the test waits for it.
  auto run = testing::start_quic_consumer(server->url(), "key", certificates_->pem("ca.pem"), testing::kTestPause,
                                          hostile_times(60s), [&](const ConnectionStats& stats) {
                                            std::lock_guard lock(mutex);
                                            ends.push_back(stats);
                                          });
  EXPECT_EQ(run->wait_events(expected.size(), 6 * testing::kEventDeadline), expected);
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kEventDeadline));
  EXPECT_EQ(log.containing("WARN"), 0u) << testing::describe_lines(log.lines());
  std::lock_guard lock(mutex);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_LE(ends[0].peak_held_bytes, kMaxHeldBytes);
}

// The peer's script with settings of its transport for every connection.
std::string with_transport(std::string_view settings, std::string_view connections) {
  return R"({"transport":{)" + std::string(settings) + R"(},"connections":[)" + std::string(connections) + "]}";
}

// Pongs wait for the service's flow control without holding the feed up:
// the messages behind a ping are handled at once, the pongs go out as the
// service lets them, and one that would take the pongs waiting past their
// bound is dropped with a warning.
TEST_F(QuicConsumerTest, PongsWaitingForTheServiceNeverHoldTheFeed) {
  struct Case {
    std::string name;
    std::string transport;  // the peer's transport settings
    bool reads;             // whether the peer reads its stream while the pings go
    int pings;
    bool past_bound;  // whether the pongs outgrow what may wait
  };
  // The peer's library takes the auth line off the transport even when
  // the peer reads nothing, and a little window comes back for it (how
  // much depends on the library's timing): with a window of the auth
  // line's length, 227 pongs (4,086 bytes) all wait within the bound, 300
  // go past it.
  const std::string window_120 = R"("initialMaxStreamDataBidiRemote":120)";
  const std::string auth_line_window = R"("initialMaxStreamDataBidiRemote":34)";
  const std::vector<Case> cases = {
      {"a 120-byte window, the service reads nothing", window_120, false, 10, false},
      {"a 120-byte window, the service reads", window_120, true, 10, false},
      {"the default window", "", true, 10, false},
      {"the pongs waiting within their bound", auth_line_window, false, 227, false},
      {"the pongs past their bound", auth_line_window, false, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    const std::string pings =
        R"({"burst":)" + testing::json_string(R"({"type":"Ping"})") + R"(,"count":)" + std::to_string(c.pings) + "}";
    // The entry: whether the peer reads, then the actions.
    const std::string steps =
        testing::actions({pings, message(testing::alert_message("A1")), message(testing::alert_message("A2")),
                          message(testing::alert_message("A3")), R"({"resume_reading":true})"});
    auto server =
        peer(with_transport(c.transport, std::string(c.reads ? "{" : R"({"pause_reading":true,)") + steps.substr(1)));
    std::mutex mutex;
    std::vector<ConnectionStats> ends;
    auto run = testing::start_quic_consumer(server->url(), "key", certificates_->pem("ca.pem"), testing::kTestPause,
                                            testing::short_transport_times(), [&](const ConnectionStats& stats) {
                                              std::lock_guard lock(mutex);
                                              ends.push_back(stats);
                                            });
    EXPECT_EQ(run->wait_events(4), (Lines{"connected", "alert A1", "alert A2", "alert A3"}));
    // Every ping was handled before the alerts: each pong went out once the
    // peer read again, or was dropped.
    const std::size_t dropped = log.containing("WARN QUIC alert: pong dropped");
    const std::string pong = "line 1 " + hex("{\"action\":\"pong\"}\n");
    EXPECT_TRUE(server->wait_for(
        [&](const Lines& records) { return count_prefixed(records, pong) + dropped == std::size_t(c.pings); },
        testing::kEventDeadline))
        << testing::describe_lines(server->records());
    EXPECT_EQ(dropped > 0, c.past_bound) << testing::describe_lines(log.lines());
    EXPECT_EQ(log.containing("ERROR"), 0u) << testing::describe_lines(log.lines());
    run->shut_down();
    ASSERT_TRUE(run->finished_within(testing::kEventDeadline));
    std::lock_guard lock(mutex);
    ASSERT_EQ(ends.size(), 1u);
    // What waited never passed the bound; past it, it had filled up to
    // within one pong of the bound before the first was dropped.
    EXPECT_LE(ends[0].peak_waiting_bytes, kMaxWaitingPongBytes);
    if (c.past_bound) {
      EXPECT_GT(ends[0].peak_waiting_bytes, kMaxWaitingPongBytes - kPongLine.size());
    }
  }
}

// Large messages sent all at once, within the limits the client grants:
// the message being read always completes, and what the client holds
// stays within its bound.
TEST_F(QuicConsumerTest, LargeMessagesSentTogetherArriveInOrderWithinTheHeldBound) {
  struct Case {
    int count;
    int size;
  };
  for (const Case& c : {Case{8, 1'000'000}, Case{100, 100'000}}) {
    SCOPED_TRACE(std::to_string(c.count) + " x " + std::to_string(c.size));
    std::string together = R"({"together":[)";
    Lines expected{"connected"};
    for (int i = 0; i < c.count; ++i) {
      const std::string symbol = "S" + std::to_string(i);
      together += (i ? "," : "") + std::string(R"({"message":)") +
                  testing::json_string(testing::alert_message(symbol)) + R"(,"pad_to":)" + std::to_string(c.size) + "}";
      expected.push_back("alert " + symbol);
    }
    together += "]}";
    expected.push_back("alert LAST");
    std::mutex mutex;
    std::vector<ConnectionStats> ends;
    auto server = peer(testing::script_of({testing::actions({together, message(testing::alert_message("LAST"))})}));
    auto run = testing::start_quic_consumer(server->url(), "key", certificates_->pem("ca.pem"), testing::kTestPause,
                                            testing::short_transport_times(), [&](const ConnectionStats& stats) {
                                              std::lock_guard lock(mutex);
                                              ends.push_back(stats);
                                            });
    EXPECT_EQ(run->wait_events(expected.size(), 12 * testing::kEventDeadline), expected);
    run->shut_down();
    ASSERT_TRUE(run->finished_within(testing::kEventDeadline));
    std::lock_guard lock(mutex);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_GE(ends[0].peak_held_bytes, static_cast<std::uint64_t>(c.size));
    EXPECT_LE(ends[0].peak_held_bytes, kMaxHeldBytes);
  }
}

// A reply line that never ends, or trickles, fails the attempt at the
// reply's time limit; the consumer pauses and tries again.
TEST_F(QuicConsumerTest, AReplyThatDoesNotComeInTimeEndsTheAttempt) {
  struct Case {
    std::string name;
    std::string fields;
  };
  const std::vector<Case> cases = {
      {"4000 bytes without a line feed", R"("reply_hex":")" + std::string(8000, '7') + R"(")"},
      {"300 bytes at 5 a second", R"("reply":")" + std::string(296, 'x') + R"(\"ok\"","reply_every":0.2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(testing::script_of({entry(c.fields + R"(,"actions":[])")}));
    auto run = consumer(server->url(), "key", hostile_times(10s, 2s));
    EXPECT_EQ(run->wait_events(1, 3 * testing::kEventDeadline), Lines{"disconnected"});
    EXPECT_TRUE(log.has("ERROR QUIC alert error: read_line failed: the reply did not come within 2 s"))
        << testing::describe_lines(log.lines());
    EXPECT_TRUE(log.wait_for("INFO Reconnecting to QUIC alerts...", testing::kEventDeadline));
    EXPECT_TRUE(server->wait_for_line("connect 2", testing::kEventDeadline));
    EXPECT_FALSE(log.has("INFO QUIC alerts: authenticated"));
  }
}

// A service that allows the client no stream of its own, or lets it send
// nothing on it, holds the auth line back: the attempt fails at the
// exchange's time limit, as a reply that does not come does, and the
// consumer pauses and tries again.
TEST_F(QuicConsumerTest, AnAuthLineTheServiceHoldsBackEndsTheAttemptInTime) {
  struct Case {
    std::string name;
    std::string transport;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no stream allowed", R"("initialMaxStreamsBidi":0)",
       "ERROR QUIC alert error: QUIC authentication did not complete within 2 s: the service allowed no stream for "
       "it"},
      {"no flow control window", R"("initialMaxStreamDataBidiRemote":0)",
       "ERROR QUIC alert error: QUIC authentication did not complete within 2 s: the service's flow control held "
       "the auth line back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(with_transport(c.transport, testing::actions({})));
    auto run = consumer(server->url(), "key", hostile_times(10s, 2s));
    EXPECT_EQ(run->wait_events(1, 30s), Lines{"disconnected"});
    EXPECT_TRUE(log.has(c.error)) << testing::describe_lines(log.lines());
    EXPECT_TRUE(log.wait_for("INFO Reconnecting to QUIC alerts...", testing::kEventDeadline));
    EXPECT_TRUE(server->wait_for_line("connect 2", testing::kEventDeadline));
    EXPECT_FALSE(has_prefixed(server->records(), "auth 1 "));
    EXPECT_FALSE(log.has("INFO QUIC alerts: authenticated"));
  }
}

// A quit while the service holds the auth line back ends the consumer at
// once, with the close at shutdown. The quit waits until the peer has
// confirmed the handshake: a close sent before the client hears that goes
// out behind a handshake packet in one datagram, and the peer's stack
// drops the rest of a datagram whose first packet it can no longer read.
TEST_F(QuicConsumerTest, ShutdownWhileTheServiceHoldsBackTheAuthLineEndsAtOnce) {
  for (const std::string settings : {R"("initialMaxStreamsBidi":0)", R"("initialMaxStreamDataBidiRemote":0)"}) {
    SCOPED_TRACE(settings);
    CapturedLog log;
    auto server = peer(with_transport(settings, testing::actions({})));
    auto run = consumer(server->url(), "key", hostile_times(60s, 60s));
    ASSERT_TRUE(log.wait_for("INFO QUIC alerts: connected to 127.0.0.1:" + std::to_string(server->port()),
                             testing::kEventDeadline));
    ASSERT_TRUE(server->wait_for_line("established 1", testing::kEventDeadline));
    run->shut_down();
    EXPECT_TRUE(run->finished_within(testing::kPromptTaskStop));
    EXPECT_TRUE(server->wait_for_line("closed 1 app 0 shutdown", testing::kEventDeadline))
        << testing::describe_lines(server->records());
    EXPECT_TRUE(run->events().empty());
  }
}

// A quit while the service stalls, trickles or holds back its reply ends
// the consumer at once.
TEST_F(QuicConsumerTest, ShutdownWhileTheServiceStallsEndsAtOnce) {
  struct Case {
    std::string name;
    std::string script;
    std::string reached;  // the record line that says the stall is under way
  };
  const std::string reply_trickle = R"("reply":")" + std::string(296, 'x') + R"(\"ok\"","reply_every":0.2)";
  const std::vector<Case> cases = {
      {"a stalled stream", testing::script_of({testing::actions({left_open(kStalledStream)})}), "left_open 1 3"},
      {"a trickled stream",
       testing::script_of({testing::actions(
           {R"({"message":)" + testing::json_string(testing::alert_message("SLOW")) + R"(,"trickle":1})"})}),
       "trickling 1 3"},
      {"a hundred stalled streams", testing::script_of({testing::actions({left_open(kStalledStream, 100)})}),
       "left_open 1 399"},
      {"an unended reply",
       testing::script_of({entry(R"("reply_hex":")" + std::string(8000, '7') + R"(","actions":[])")}), "auth 1 "},
      {"a trickled reply", testing::script_of({entry(reply_trickle + R"(,"actions":[])")}), "auth 1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = peer(c.script);
    auto run = consumer(server->url(), "key", hostile_times(60s, 60s));
    ASSERT_TRUE(server->wait_for([&](const Lines& lines) { return has_prefixed(lines, c.reached); },
                                 3 * testing::kEventDeadline));
    run->shut_down();
    EXPECT_TRUE(run->finished_within(testing::kPromptTaskStop));
    EXPECT_TRUE(server->wait_for_line("closed 1 app 0 shutdown", testing::kEventDeadline))
        << testing::describe_lines(server->records());
  }
}

// The certificate's name or address must match the URL's host, over IPv4
// and IPv6 alike (the client binds in the service's family).
TEST_F(QuicConsumerTest, TheHandshakeSucceedsByNameByAddressAndOverIpv6) {
  struct Case {
    std::string peer_host;
    std::string url_host;
  };
  for (const Case& c : {Case{"127.0.0.1", "localhost"}, Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "[::1]"}}) {
    SCOPED_TRACE(c.url_host);
    CapturedLog log;
    QuicPeerOptions options = peer_options(testing::script_of({testing::actions({})}));
    options.host = c.peer_host;
    QuicPeer server(options);
    auto run = consumer(server.url(c.url_host));
    EXPECT_EQ(run->wait_events(1), Lines{"connected"});
    const std::string address = c.peer_host == "::1" ? "[::1]" : "127.0.0.1";
    EXPECT_TRUE(log.has("INFO QUIC alerts: connected to " + address + ":" + std::to_string(server.port())));
  }
}

// Each refusal says what was wrong, and the consumer tries again.
TEST_F(QuicConsumerTest, RefusedHandshakesFailWithTheirOwnTexts) {
  struct Case {
    std::string name;
    std::string cert;  // the peer's certificate
    std::string alpn;  // the peer's protocol
    std::string trusted;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"another CA", "server", "palvorine-alerts", "other-ca.pem",
       "ERROR QUIC alert error: TLS handshake failed: certificate verify failed: The certificate is NOT trusted. "
       "The certificate issuer is unknown."},
      {"another name", "wrong-name", "palvorine-alerts", "ca.pem",
       "ERROR QUIC alert error: TLS handshake failed: certificate verify failed: The certificate is NOT trusted. "
       "The name in the certificate does not match the expected."},
      {"another protocol", "server", "other-alerts", "ca.pem",
       "ERROR QUIC alert error: TLS handshake failed: the service does not speak palvorine-alerts "
       "(no_application_protocol) (transport error 0x178, sent by the service)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    QuicPeerOptions options = peer_options(testing::script_of({testing::actions({})}));
    options.cert = certificates_->path(c.cert + ".pem");
    options.key = certificates_->path(c.cert + ".key");
    options.alpn = c.alpn;
    QuicPeer server(options);
    auto run = testing::start_quic_consumer(server.url(), "key", certificates_->pem(c.trusted), testing::kTestPause,
                                            testing::short_transport_times());
    EXPECT_EQ(run->wait_events(2), (Lines{"disconnected", "disconnected"}));
    EXPECT_TRUE(log.has(c.error)) << testing::describe_lines(log.lines());
    EXPECT_FALSE(log.has("INFO QUIC alerts: authenticated"));
  }
}

// A UDP port that swallows everything: the handshake times out; a bound
// port without a listener answers with an ICMP unreachable at once.
class SilentPort {
 public:
  SilentPort() : socket_(context_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
  std::string url() const { return "quic://127.0.0.1:" + std::to_string(port()); }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }
  // Waits until the client's first datagram has arrived.
  bool wait_for_datagram() {
    return testing::eventually([&] { return socket_.available() > 0; });
  }

 private:
  asio::io_context context_;
  asio::ip::udp::socket socket_;
};

// The consumer at `port` with the handshake time given.
std::unique_ptr<testing::ConsumerRun> consumer_with_handshake(const std::string& ca, const SilentPort& port,
                                                              std::chrono::milliseconds handshake) {
  TransportTimes times = testing::short_transport_times();
  times.handshake_timeout = handshake;
  return testing::start_quic_consumer(port.url(), "key", ca, testing::kTestPause, times);
}

TEST_F(QuicConsumerTest, ASilentServiceGivesTheHandshakeTimeout) {
  CapturedLog log;
  SilentPort silent;
  auto run = consumer_with_handshake(certificates_->pem("ca.pem"), silent, 500ms);
  EXPECT_EQ(run->wait_events(1), Lines{"disconnected"});
  EXPECT_TRUE(log.has("ERROR QUIC alert error: QUIC handshake timed out: no answer from the service"))
      << testing::describe_lines(log.lines());
}

// How soon a closed port's refusal ends the attempt: at once, long before
// any handshake time.
constexpr std::chrono::seconds kRefusedAtOnce{2};

TEST_F(QuicConsumerTest, AClosedPortIsRefusedAtOnce) {
  CapturedLog log;
  std::uint16_t port = 0;
  {
    SilentPort gone;
    port = gone.port();
  }
  const auto started = std::chrono::steady_clock::now();
  auto run = consumer("quic://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(run->wait_events(1), Lines{"disconnected"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, kRefusedAtOnce);
  EXPECT_TRUE(log.has("ERROR QUIC alert error: Failed to connect to 127.0.0.1:" + std::to_string(port) +
                      ": Connection refused"))
      << testing::describe_lines(log.lines());
}

TEST_F(QuicConsumerTest, ShutdownDuringTheHandshakeEndsAtOnceWithoutALine) {
  CapturedLog log;
  SilentPort silent;
  auto run = consumer_with_handshake(certificates_->pem("ca.pem"), silent, 30s);
  ASSERT_TRUE(silent.wait_for_datagram());
  const auto asked = std::chrono::steady_clock::now();
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, testing::kImmediateTaskStop);
  EXPECT_EQ(log.lines(), Lines{});
  EXPECT_TRUE(run->events().empty());
}

TEST_F(QuicConsumerTest, TheAuthLineCarriesTheKeyAsAJsonString) {
  struct Case {
    std::optional<std::string> key;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"plain-key", R"({"action":"auth","api_key":"plain-key"})"
                    "\n"},
      {"a\"b\\c\nd\x01", R"({"action":"auth","api_key":"a\"b\\c\nd\u0001"})"
                         "\n"},
      {"", R"({"action":"auth","api_key":""})"
           "\n"},
      {std::nullopt, R"({"action":"auth","api_key":""})"
                     "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto server = peer(testing::script_of({testing::actions({})}));
    auto run = consumer(server->url(), c.key);
    ASSERT_EQ(run->wait_events(1), Lines{"connected"});
    EXPECT_TRUE(server->wait_for_line("auth 1 " + hex(c.line)));
  }
}

TEST_F(QuicConsumerTest, TheReplyDecidesTheAuthentication) {
  struct Case {
    std::string name;
    std::string fields;  // of the peer's connection entry
    std::string line;    // the log line it leads to
  };
  const std::string ok_padding(4096 - 4, 'x');
  const std::vector<Case> cases = {
      {"status ok", R"("reply":"{\"status\":\"ok\"}")", "INFO QUIC alerts: authenticated"},
      {"a member named ok", R"("reply":"{\"ok\":false}")", "INFO QUIC alerts: authenticated"},
      {"4096 bytes", R"("reply":")" + ok_padding + R"(\"ok\"")", "INFO QUIC alerts: authenticated"},
      {"ok without quotes", R"("reply":"ok")", "ERROR QUIC alert error: QUIC auth failed: ok"},
      {"4097 bytes", R"("reply":"x)" + ok_padding + R"(\"ok\"")", "ERROR QUIC alert error: Response too large"},
      {"no line feed", R"("reply_hex":")" + hex("{\"status\":\"ok\"}") + R"(","end_reply":true)",
       "ERROR QUIC alert error: read_line failed: stream ended"},
      {"not UTF-8", R"("reply_hex":"22ff6f6b220a")",
       "ERROR QUIC alert error: invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto server = peer(testing::script_of({entry(c.fields + R"(,"actions":[])")}));
    auto run = consumer(server->url());
    const bool accepted = c.line.rfind("INFO", 0) == 0;
    EXPECT_EQ(run->wait_events(1), Lines{accepted ? "connected" : "disconnected"});
    EXPECT_TRUE(log.has(c.line)) << testing::describe_lines(log.lines());
  }
}

// Problems with one message drop that message and nothing else.
TEST_F(QuicConsumerTest, EachMessageStandsOnItsOwn) {
  CapturedLog log;
  const std::string big =
      R"({"message":)" + testing::json_string(testing::alert_message("BIG")) + R"(,"pad_to":1000000})";
  const std::string ping = message(R"({"type":"Ping"})");
  auto server = peer(testing::script_of({testing::actions({
      big,
      stream_hex("000f4241" + std::string(64, '2')),  // 1,000,001 announced
      stream_hex("0000"),                             // ends inside the length
      stream_hex("00000000"),                         // an empty message
      stream_hex("00000002fffe"),                     // not UTF-8
      ping,
      R"({"wait_lines":1})",
      message(testing::alert_message("NEXT")),
  })}));
  auto run = consumer(server->url());
  EXPECT_EQ(run->wait_events(3), (Lines{"connected", "alert BIG", "alert NEXT"}));
  EXPECT_TRUE(log.has("WARN QUIC alert: payload too large: 1000001 bytes"));
  auto empty = feed::ServerMessage::from_json("");
  ASSERT_FALSE(empty);
  EXPECT_TRUE(log.has("WARN QUIC alert: failed to parse message: " + empty.error().message + " - "));
  EXPECT_TRUE(log.has("DEBUG QUIC alert: invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"));
  EXPECT_EQ(log.containing("WARN"), 2u) << testing::describe_lines(log.lines());
  // The ping: exactly one pong line of 18 bytes, nothing else on the stream.
  const Lines records = server->records();
  EXPECT_EQ(count_prefixed(records, "line "), 1u);
  EXPECT_TRUE(server->wait_for_line("line 1 " + hex("{\"action\":\"pong\"}\n")));
  EXPECT_EQ(std::string_view("{\"action\":\"pong\"}\n").size(), 18u);
}

// The keep-alive keeps a quiet but live feed; a service that stops
// answering is given up after the idle time.
TEST_F(QuicConsumerTest, AQuietFeedStaysAndADeadOneTimesOut) {
  TransportTimes times = testing::short_transport_times();
  times.idle_timeout = 1s;
  times.keep_alive = 200ms;
  {
    SCOPED_TRACE("quiet");
    CapturedLog log;
    auto server =
        peer(testing::script_of({testing::actions({R"({"sleep":2.5})", message(testing::alert_message("LATE"))})}));
    auto run = consumer(server->url(), "key", times);
    EXPECT_EQ(run->wait_events(2), (Lines{"connected", "alert LATE"}));
    EXPECT_EQ(log.containing("QUIC alert error"), 0u);
  }
  {
    SCOPED_TRACE("dead");
    CapturedLog log;
    auto server = peer(testing::script_of({testing::actions({})}));
    auto run = consumer(server->url(), "key", times);
    ASSERT_EQ(run->wait_events(1), Lines{"connected"});
    ::kill(server->pid(), SIGSTOP);
    EXPECT_EQ(run->wait_events(2), (Lines{"connected", "disconnected"}));
    ::kill(server->pid(), SIGCONT);
    EXPECT_TRUE(
        log.has("ERROR QUIC alert error: QUIC uni stream error: QUIC connection timed out: nothing received "
                "from the service"))
        << testing::describe_lines(log.lines());
  }
}

TEST_F(QuicConsumerTest, UnusableUrlsFailEveryAttempt) {
  CapturedLog log;
  auto run = consumer("quic://localhost");
  ASSERT_EQ(run->wait_events(2), (Lines{"disconnected", "disconnected"}));
  EXPECT_TRUE(log.has("ERROR QUIC alert error: QUIC URL must include port: localhost"));
}

}  // namespace
}  // namespace quorvane::quic
