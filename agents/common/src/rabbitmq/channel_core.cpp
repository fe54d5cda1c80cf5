/*
 * On destruction, posts a job releasing the channel by its id to the broker thread; the job copies
 * only the id.
 */
#include "agents/common/src/rabbitmq/channel_core.hpp"

#include "agents/common/src/rabbitmq/amqp_session.hpp"
#include "agents/common/src/rabbitmq/broker_thread.hpp"

namespace quorvane::rabbitmq {

ChannelCore::~ChannelCore() {
  jobs_->post([id = id_](AmqpSession& session) { session.release_channel(id); });
}

}  // namespace quorvane::rabbitmq
