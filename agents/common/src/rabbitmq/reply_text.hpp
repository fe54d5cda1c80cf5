#pragma once
// The one place where what the AMQP library or the broker answered becomes
// an error text. A broker's refusal keeps its reply code and reply text
// verbatim, because callers recognise refusals by substrings of it
// ("PRECONDITION_FAILED", "inequivalent arg", "NOT_FOUND", "no queue"):
//
//   channel closed by broker: 406 PRECONDITION_FAILED - inequivalent arg 'x-message-ttl' ...
//   connection closed by broker: 320 CONNECTION_FORCED - Closed via management plugin

#include <amqp.h>

#include <string>
#include <string_view>

namespace quorvane::rabbitmq {

// Texts of failures found on our side, without asking the broker.
inline constexpr std::string_view kConnectionNotOpen = "connection is not open";
inline constexpr std::string_view kChannelNotOpen = "channel is not open";
inline constexpr std::string_view kClientStopped = "the broker client has stopped";
// The waiting coroutine was cancelled (at shutdown).
inline constexpr std::string_view kOperationCancelled = "operation cancelled";

// What callers look for in an error text (case-sensitive) to tell one
// refusal from another.
inline constexpr std::string_view kNotFound = "NOT_FOUND";
inline constexpr std::string_view kNoQueue = "no queue";
inline constexpr std::string_view kNoExchange = "no exchange";

inline bool mentions(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// The broker closed a channel or the whole connection.
std::string channel_closed_text(const amqp_channel_close_t& close);
std::string connection_closed_text(const amqp_connection_close_t& close);

// A status code of the library ("a socket error occurred").
std::string status_text(int status);

// The failure of a library call that returns a reply (the login): the
// broker's close when it refused, else the library's status.
std::string reply_text(const amqp_rpc_reply_t& reply);

// "channel is not open (channel closed by broker: 404 NOT_FOUND - ...)"
// when the reason of the close is known.
std::string not_open_text(std::string_view what, std::string_view reason);

}  // namespace quorvane::rabbitmq
