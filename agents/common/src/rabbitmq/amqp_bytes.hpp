#pragma once
// Our texts as rabbitmq-c's byte views, and its byte views as our texts.
// A view lends the text's bytes while the library sends them: it is valid
// while the text lives unchanged.

#include <amqp.h>

#include <string>

namespace quorvane::rabbitmq {

inline amqp_bytes_t bytes_of(const std::string& text) { return {text.size(), const_cast<char*>(text.data())}; }

inline std::string text_of(amqp_bytes_t bytes) { return {static_cast<const char*>(bytes.bytes), bytes.len}; }

}  // namespace quorvane::rabbitmq
