// wss: which certificates the client accepts, the names it sends and
// checks, the built-in roots, and the TCP settings under TLS.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ws_test_support.hpp"
#include "tools/quorvane-core/src/tls/builtin_roots.hpp"
#include "tools/quorvane-core/src/ws/stream.hpp"

namespace quorvane::ws {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::TestCertificates;
using testing::WsPeer;
using testing::WsPeerOptions;
namespace asio = boost::asio;
using Lines = std::vector<std::string>;

std::vector<X509*> certificates_in(std::string_view pem) {
  std::vector<X509*> found;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) found.push_back(certificate);
  BIO_free(bio);
  return found;
}

class WsTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  static std::unique_ptr<WsPeer> peer(const std::string& leaf) {
    WsPeerOptions options;
    options.script = testing::script_of({testing::actions({})});
    options.cert = certificates_->path(leaf + ".pem");
    options.key = certificates_->path(leaf + ".key");
    return std::make_unique<WsPeer>(options);
  }

  static std::unique_ptr<TestCertificates> certificates_;
};

std::unique_ptr<TestCertificates> WsTls::certificates_;

TEST_F(WsTls, TheChainAndTheNameOrAddressAreChecked) {
  struct Case {
    std::string leaf;
    std::string host;
    std::optional<std::string> roots;  // a file of the test set, else the built-in roots
    std::string error;                 // empty: it connects
    std::string sni;
  };
  const std::vector<Case> cases = {
      {"server", "localhost", "ca.pem", "", "sni localhost"},
      {"server", "127.0.0.1", "ca.pem", "", "sni None"},
      {"server", "localhost", "other-ca.pem", "unable to get local issuer certificate", "sni localhost"},
      {"server", "localhost", std::nullopt, "unable to get local issuer certificate", "sni localhost"},
      {"wrong-name", "localhost", "ca.pem", "hostname mismatch", "sni localhost"},
      {"wrong-name", "127.0.0.1", "ca.pem", "IP address mismatch", "sni None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf + " " + c.host + " " + c.roots.value_or("built-in"));
    CapturedLog log;
    auto server = peer(c.leaf);
    const std::string url = "wss://" + c.host + ":" + std::to_string(server->port()) + "/";
    auto run =
        testing::start_ws_consumer(url, c.roots ? std::optional(certificates_->pem(*c.roots)) : std::nullopt, 30s);
    if (c.error.empty()) {
      EXPECT_EQ(run->wait_events(1), Lines{"connected"});
    } else {
      EXPECT_EQ(run->wait_events(1), Lines{"disconnected"});
      EXPECT_TRUE(log.has("ERROR WebSocket error: TLS handshake failed: certificate verify failed: " + c.error));
    }
    EXPECT_TRUE(server->wait_for_line(c.sni));
  }
}

TEST_F(WsTls, TheBuiltInRootsArePublicOnesWithoutTheTestCa) {
  std::vector<X509*> roots = certificates_in(tls::builtin_root_certificates());
  std::vector<X509*> test_ca = certificates_in(certificates_->pem("ca.pem"));
  ASSERT_EQ(test_ca.size(), 1u);
  EXPECT_GT(roots.size(), 100u);
  for (X509* root : roots) EXPECT_NE(X509_cmp(root, test_ca[0]), 0);
  for (X509* certificate : roots) X509_free(certificate);
  X509_free(test_ca[0]);
}

TEST_F(WsTls, ShutdownDuringTheTlsHandshakeEndsAtOnce) {
  CapturedLog log;
  // Accepts and never says a word.
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket held(context);
  std::thread accepting([&] { acceptor.accept(held); });
  const std::string url = "wss://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/";
  auto run = testing::start_ws_consumer(url, certificates_->pem("ca.pem"));
  accepting.join();
  // The client's hello has come: it waits for the server's answer.
  ASSERT_TRUE(testing::eventually([&] { return held.available() > 0; }));
  run->shut_down();
  ASSERT_TRUE(run->finished_within(testing::kPromptTaskStop));
  EXPECT_EQ(log.lines(),
            (Lines{"INFO Connecting to WebSocket: " + url, "INFO Shutdown requested, stopping WebSocket consumer"}));
}

int socket_option(int fd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, level, name, &value, &size) != 0) return -1;
  return value;
}

template <class Stream>
void expect_tcp_settings(Stream& stream) {
  EXPECT_TRUE(ws::set_tcp_keepalive(stream));
  const int fd = boost::beast::get_lowest_layer(stream).socket().native_handle();
  EXPECT_EQ(socket_option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(socket_option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(socket_option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(socket_option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
}

TEST(WsTcpSettings, NoDelayAndKeepaliveReadBackOnPlainAndTlsStreams) {
  asio::io_context context;
  asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ssl::context tls(asio::ssl::context::tls_client);

  ws::PlainStream plain(ws::connection_executor(context.get_executor()));
  boost::beast::get_lowest_layer(plain).socket().connect(acceptor.local_endpoint());
  expect_tcp_settings(plain);

  ws::TlsStream secured(ws::connection_executor(context.get_executor()), tls);
  boost::beast::get_lowest_layer(secured).socket().connect(acceptor.local_endpoint());
  expect_tcp_settings(secured);
}

TEST(WsTcpSettings, AClosedSocketReportsKeepaliveUnavailable) {
  asio::io_context context;
  asio::ip::tcp::socket socket(context);
  EXPECT_FALSE(ws::set_tcp_keepalive(socket));
}

}  // namespace
}  // namespace quorvane::ws
