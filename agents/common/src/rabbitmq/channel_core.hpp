#pragma once
// What every handle of one channel shares: which channel it is on which
// connection, and its status. When the last handle (a channel handle, a
// delivery stream, a delivery) lets go, the channel is closed on the
// broker with reply code 200 and text "OK".
//
// The connection generation and the channel's serial number travel with
// every request, so a handle from before a reconnect never sends on the new
// connection, where its channel number may belong to someone else.

#include <cstdint>
#include <memory>
#include <utility>

#include "agents/common/src/rabbitmq/link_status.hpp"

namespace quorvane::rabbitmq {

class JobQueue;

struct ChannelId {
  std::uint64_t generation = 0;  // of the connection
  std::uint16_t number = 0;
  std::uint64_t serial = 0;  // unique for the broker thread's life
};

class ChannelCore {
 public:
  ChannelCore(std::shared_ptr<JobQueue> jobs, ChannelId id, std::shared_ptr<const LinkStatus> status)
      : jobs_(std::move(jobs)), id_(id), status_(std::move(status)) {}
  ChannelCore(const ChannelCore&) = delete;
  ChannelCore& operator=(const ChannelCore&) = delete;
  ~ChannelCore();

  // Where its requests go: the broker thread's queue.
  JobQueue& jobs() const { return *jobs_; }
  const ChannelId& id() const { return id_; }
  const LinkStatus& status() const { return *status_; }

 private:
  std::shared_ptr<JobQueue> jobs_;
  ChannelId id_;
  std::shared_ptr<const LinkStatus> status_;
};

}  // namespace quorvane::rabbitmq
