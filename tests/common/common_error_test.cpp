#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "agents/common/src/common_error.hpp"

namespace quorvane {
namespace {

struct ErrorCase {
  CommonError error;
  std::string display;
  std::string debug;
};

TEST(CommonError, EveryVariantShowsItsPrefixAndName) {
  const std::vector<ErrorCase> cases = {
      {CommonError::ConfigError("bad"), "Configuration error: bad", R"(ConfigError("bad"))"},
      {CommonError::RabbitMQError("Failed to connect: x"), "RabbitMQ error: Failed to connect: x",
       R"(RabbitMQError("Failed to connect: x"))"},
      {CommonError::WebSocketError("w"), "WebSocket error: w", R"(WebSocketError("w"))"},
      {CommonError::SerializationError(json::Error{"expected value at line 1 column 2", 1, 2}),
       "Serialization error: expected value at line 1 column 2",
       R"(SerializationError(Error { message: "expected value at line 1 column 2", line: 1, column: 2 }))"},
      {CommonError::TomlError(decode::DecodeError{"missing field `id`"}), "TOML parse error: missing field `id`",
       R"(TomlError(DecodeError { message: "missing field `id`" }))"},
      {CommonError::IoError(std::error_code(ENOENT, std::system_category())),
       "IO error: No such file or directory (os error 2)",
       R"(IoError(Os { code: 2, message: "No such file or directory" }))"},
      {CommonError::AsyncError("a"), "Async error: a", R"(AsyncError("a"))"},
      {CommonError::HealthCheckError("h"), "Health check failed: h", R"(HealthCheckError("h"))"},
      {CommonError::ProcessingError("p"), "Message processing error: p", R"(ProcessingError("p"))"},
      {CommonError::ChannelError("c"), "Channel error: c", R"(ChannelError("c"))"},
      {CommonError::Other("o"), "Unknown error: o", R"(Other("o"))"},
      // An empty text leaves the prefix with its blank.
      {CommonError::RabbitMQError(""), "RabbitMQ error: ", R"(RabbitMQError(""))"},
      // The broker's reply beside the text is data, not shown.
      {CommonError::RabbitMQError("Failed to start consuming: 404",
                                  rabbitmq::BrokerReply(404, rabbitmq::kBasicConsume)),
       "RabbitMQ error: Failed to start consuming: 404", R"(RabbitMQError("Failed to start consuming: 404"))"},
      // The display shows a text raw, the debug form escaped.
      {CommonError::RabbitMQError("line\n\"quoted\"\\"), "RabbitMQ error: line\n\"quoted\"\\",
       R"(RabbitMQError("line\n\"quoted\"\\"))"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(fmt::format("{}", c.error), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CommonError, OnlyARabbitMQErrorCarriesTheBrokersReply) {
  const CommonError refused =
      CommonError::RabbitMQError("Failed to start consuming: x", rabbitmq::BrokerReply(404, rabbitmq::kBasicConsume));
  EXPECT_TRUE(rabbitmq::refused(refused.broker_reply(), rabbitmq::ReplyCode::NotFound, rabbitmq::kBasicConsume));
  EXPECT_FALSE(rabbitmq::refused(refused.broker_reply(), rabbitmq::ReplyCode::NotFound, rabbitmq::kQueueBind));
  EXPECT_FALSE(
      rabbitmq::refused(refused.broker_reply(), rabbitmq::ReplyCode::PreconditionFailed, rabbitmq::kBasicConsume));
  EXPECT_FALSE(CommonError(CommonError::RabbitMQError("Failed to connect: x")).broker_reply());
  EXPECT_FALSE(CommonError(CommonError::Other("404")).broker_reply());
}

TEST(CommonError, OnlyWrappingVariantsHaveASource) {
  EXPECT_FALSE(CommonError(CommonError::RabbitMQError("x")).source());
  EXPECT_FALSE(CommonError(CommonError::Other("x")).source());
  const CommonError io = CommonError::IoError(std::error_code(EACCES, std::system_category()));
  ASSERT_TRUE(io.source());
  EXPECT_EQ("IO error: " + io.source()->display, io.display());
  const CommonError json = CommonError::SerializationError(json::Error{"trailing characters at line 1 column 3", 1, 3});
  ASSERT_TRUE(json.source());
  EXPECT_EQ(json.source()->display, "trailing characters at line 1 column 3");
}

TEST(CommonError, TheApplicationChainEndsWithItsDisplayAndSource) {
  AppError pool = to_app_error(CommonError::RabbitMQError("Failed to connect: refused"));
  pool.context("Failed to create RabbitMQ pool").context("Failed to create alert consumer");
  EXPECT_EQ(pool.chain(), (std::vector<std::string>{"Failed to create alert consumer", "Failed to create RabbitMQ pool",
                                                    "RabbitMQ error: Failed to connect: refused"}));
  // An inner error's display inside an outer text shows the prefix twice.
  const CommonError inner = CommonError::RabbitMQError("Failed to reconnect to RabbitMQ: refused");
  const CommonError outer =
      CommonError::RabbitMQError(fmt::format("Failed to create replacement channel for slot {}: {}", 0, inner));
  EXPECT_EQ(outer.display(),
            "RabbitMQ error: Failed to create replacement channel for slot 0: RabbitMQ error: Failed to reconnect to "
            "RabbitMQ: refused");
  EXPECT_EQ(to_app_error(CommonError::IoError(std::error_code(ENOENT, std::system_category()))).chain(),
            (std::vector<std::string>{"IO error: No such file or directory (os error 2)",
                                      "No such file or directory (os error 2)"}));
}

}  // namespace
}  // namespace quorvane
