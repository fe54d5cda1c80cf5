#pragma once
// How the consumer's queue is set up: its expiry, the time-to-live of
// messages in it and in its dead-letter queue, and how many queue names the
// set-up tries.

#include <cstdint>
#include <optional>

namespace quorvane::rabbitmq {

struct FanoutQueueOptions {
  // "x-expires" of the queue and its DLQ, ms; none: no expiry.
  std::optional<std::uint64_t> expires;
  // "x-message-ttl" of the DLQ, ms.
  std::uint64_t dlq_ttl = 0;
  // "x-message-ttl" of the queue, ms.
  std::uint64_t message_ttl = 0;
  // Queue names tried.
  std::uint32_t max_attempts = 0;
};

}  // namespace quorvane::rabbitmq
