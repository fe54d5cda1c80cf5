#include "agents/common/src/rabbitmq/reply_text.hpp"

#include <fmt/format.h>

namespace quorvane::rabbitmq {

namespace {

std::string_view text_of(amqp_bytes_t bytes) { return {static_cast<const char*>(bytes.bytes), bytes.len}; }

}  // namespace

std::string channel_closed_text(const amqp_channel_close_t& close) {
  return fmt::format("channel closed by broker: {} {}", close.reply_code, text_of(close.reply_text));
}

std::string connection_closed_text(const amqp_connection_close_t& close) {
  return fmt::format("connection closed by broker: {} {}", close.reply_code, text_of(close.reply_text));
}

std::string status_text(int status) { return amqp_error_string2(status); }

std::string reply_text(const amqp_rpc_reply_t& reply) {
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL: return "no error";
    case AMQP_RESPONSE_NONE: return "no reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION: return status_text(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION: break;
  }
  switch (reply.reply.id) {
    case AMQP_CONNECTION_CLOSE_METHOD:
      return connection_closed_text(*static_cast<const amqp_connection_close_t*>(reply.reply.decoded));
    case AMQP_CHANNEL_CLOSE_METHOD:
      return channel_closed_text(*static_cast<const amqp_channel_close_t*>(reply.reply.decoded));
    default: return fmt::format("unexpected answer {} from the broker", amqp_method_name(reply.reply.id));
  }
}

std::string not_open_text(std::string_view what, std::string_view reason) {
  if (reason.empty()) return std::string(what);
  return fmt::format("{} ({})", what, reason);
}

}  // namespace quorvane::rabbitmq
