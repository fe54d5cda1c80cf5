/*
 * Checks a name against KNOWN_EXCHANGES by a linear, exact comparison, and builds the refusal text
 * that lists every known name, joined with commas.
 */
#include "agents/common/src/rabbitmq/known_exchanges.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvane::rabbitmq {

bool is_known_exchange(std::string_view exchange) {
  return std::find(KNOWN_EXCHANGES.begin(), KNOWN_EXCHANGES.end(), exchange) != KNOWN_EXCHANGES.end();
}

std::string unknown_exchange_text(std::string_view exchange) {
  return fmt::format(
      "Unknown exchange '{}'. Exchange must be declared in KNOWN_EXCHANGES whitelist (common/src/rabbitmq). Known "
      "exchanges: {}",
      exchange, fmt::join(KNOWN_EXCHANGES, ", "));
}

}  // namespace quorvane::rabbitmq
