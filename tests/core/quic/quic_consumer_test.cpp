// The QUIC consumer against a real QUIC server of another stack (the test
// peer on @matrixai/quic).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/quic_test_support.hpp"
#include "tests/support/ws_script.hpp"

namespace quorvane::quic {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::QuicPeer;
using testing::QuicPeerOptions;
using testing::TestCertificates;

using Lines = std::vector<std::string>;

class QuicConsumerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
  static void TearDownTestSuite() { certificates_.reset(); }

  static std::unique_ptr<QuicPeer> peer(std::string script) {
    QuicPeerOptions options;
    options.script = std::move(script);
    options.cert = certificates_->path("server.pem");
    options.key = certificates_->path("server.key");
    return std::make_unique<QuicPeer>(options);
  }

  static std::unique_ptr<testing::ConsumerRun> consumer(const std::string& url,
                                                        std::optional<std::string> api_key = "k") {
    return testing::start_quic_consumer(url, std::move(api_key), certificates_->pem("ca.pem"));
  }

  static std::unique_ptr<TestCertificates> certificates_;
};

std::unique_ptr<TestCertificates> QuicConsumerTest::certificates_;

std::string message(std::string_view text) { return R"({"message":)" + testing::json_string(text) + "}"; }

TEST_F(QuicConsumerTest, FeedMessagesBecomeEventsInOrder) {
  CapturedLog log;
  auto server = peer(testing::script_of(
      {testing::actions({message(testing::alert_message("NVDA")), message(testing::news_message("TSLA")),
                         message(testing::status_message(false)), message(testing::status_message(true)),
                         message(testing::alert_message("AMD"))})}));
  auto run = consumer(server->url());
  EXPECT_EQ(run->wait_events(6),
            (Lines{"connected", "alert NVDA", "news TSLA", "disconnected", "connected", "alert AMD"}));
  EXPECT_TRUE(log.has("INFO QUIC alerts: connected to 127.0.0.1:" + std::to_string(server->port())));
  EXPECT_TRUE(log.has("INFO QUIC alerts: authenticated"));
  for (const auto& line : log.lines()) std::printf("%s\n", line.c_str());
}

}  // namespace
}  // namespace quorvane::quic
