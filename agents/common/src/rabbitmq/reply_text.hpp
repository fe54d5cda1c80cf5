#pragma once
// The one place where what the AMQP library or the broker answered becomes
// an error. A broker's refusal keeps its reply code and reply text
// verbatim in the text, which the log and the screen show, and its reply
// code and refused method as data (amqp_error.hpp):
//
//   channel closed by broker: 406 PRECONDITION_FAILED - inequivalent arg 'x-message-ttl' ...
//   connection closed by broker: 320 CONNECTION_FORCED - Closed via management plugin

#include <amqp.h>

#include <string>
#include <string_view>

#include "agents/common/src/rabbitmq/amqp_error.hpp"

namespace quorvane::rabbitmq {

// Texts of failures found on our side, without asking the broker.
inline constexpr std::string_view kConnectionNotOpen = "connection is not open";
inline constexpr std::string_view kChannelNotOpen = "channel is not open";
inline constexpr std::string_view kClientStopped = "the broker client has stopped";
// The waiting coroutine was cancelled (at shutdown).
inline constexpr std::string_view kOperationCancelled = "operation cancelled";

// The broker closed a channel or the whole connection: the text with the
// reply beside it.
AmqpError channel_closed(const amqp_channel_close_t& close);
AmqpError connection_closed(const amqp_connection_close_t& close);

// A status code of the library ("a socket error occurred").
std::string status_text(int status);

// The failure of a library call that returns a reply (the login): the
// broker's close when it refused, else the library's status.
std::string reply_text(const amqp_rpc_reply_t& reply);

// "channel is not open (channel closed by broker: 404 NOT_FOUND - ...)"
// when the reason of the close is known.
std::string not_open_text(std::string_view what, std::string_view reason);

}  // namespace quorvane::rabbitmq
