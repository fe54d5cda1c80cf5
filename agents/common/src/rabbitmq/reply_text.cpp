/*
 * Turns what the AMQP library or the broker answered into error texts and AmqpError values,
 * keeping the broker's reply code and refused method as data beside the text. The static checks
 * tie the program's own method and reply-code constants to the library's numbers, so that
 * refused() comparisons match what the broker sends.
 */
#include "agents/common/src/rabbitmq/reply_text.hpp"

#include <fmt/format.h>

#include "agents/common/src/rabbitmq/amqp_bytes.hpp"

namespace quorvane::rabbitmq {

namespace {

constexpr bool names(AmqpMethod method, amqp_method_number_t number) {
  // The library numbers a method with the class id in the high 16 bits and the method id in the
  // low 16. For example, queue.declare (class 50, method 10) is 50 << 16 | 10 = 3276810.
  return (static_cast<amqp_method_number_t>(method.class_id) << 16 | method.method_id) == number;
}
static_assert(names(kQueueDeclare, AMQP_QUEUE_DECLARE_METHOD));
static_assert(names(kQueueBind, AMQP_QUEUE_BIND_METHOD));
static_assert(names(kBasicConsume, AMQP_BASIC_CONSUME_METHOD));
static_assert(static_cast<int>(ReplyCode::NotFound) == AMQP_NOT_FOUND);
static_assert(static_cast<int>(ReplyCode::ResourceLocked) == AMQP_RESOURCE_LOCKED);
static_assert(static_cast<int>(ReplyCode::PreconditionFailed) == AMQP_PRECONDITION_FAILED);

std::string channel_closed_text(const amqp_channel_close_t& close) {
  return fmt::format("channel closed by broker: {} {}", close.reply_code, text_of(close.reply_text));
}

std::string connection_closed_text(const amqp_connection_close_t& close) {
  return fmt::format("connection closed by broker: {} {}", close.reply_code, text_of(close.reply_text));
}

}  // namespace

AmqpError channel_closed(const amqp_channel_close_t& close) {
  return AmqpError(channel_closed_text(close),
                   BrokerReply(close.reply_code, AmqpMethod(close.class_id, close.method_id)));
}

AmqpError connection_closed(const amqp_connection_close_t& close) {
  return AmqpError(connection_closed_text(close),
                   BrokerReply(close.reply_code, AmqpMethod(close.class_id, close.method_id)));
}

std::string status_text(int status) { return amqp_error_string2(status); }

std::string reply_text(const amqp_rpc_reply_t& reply) {
  // Only a server exception reaches the second switch; each of the other three reply types returns
  // its own text.
  switch (reply.reply_type) {
    case AMQP_RESPONSE_NORMAL: return "no error";
    case AMQP_RESPONSE_NONE: return "no reply";
    case AMQP_RESPONSE_LIBRARY_EXCEPTION: return status_text(reply.library_error);
    case AMQP_RESPONSE_SERVER_EXCEPTION: break;
  }
  switch (reply.reply.id) {
    case AMQP_CONNECTION_CLOSE_METHOD:
      // The decoded pointer is cast according to the method id just read, so each cast matches the
      // frame that the library decoded.
      return connection_closed_text(*static_cast<const amqp_connection_close_t*>(reply.reply.decoded));
    case AMQP_CHANNEL_CLOSE_METHOD:
      return channel_closed_text(*static_cast<const amqp_channel_close_t*>(reply.reply.decoded));
    default: return fmt::format("unexpected answer {} from the broker", amqp_method_name(reply.reply.id));
  }
}

std::string not_open_text(std::string_view what, std::string_view reason) {
  // With an empty reason, the bare text is returned without empty parentheses.
  if (reason.empty()) return std::string(what);
  return fmt::format("{} ({})", what, reason);
}

}  // namespace quorvane::rabbitmq
