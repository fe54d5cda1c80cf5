#pragma once
// The exchanges a queue may be bound to, compared as whole, case-sensitive
// names.

#include <array>
#include <string>
#include <string_view>

namespace quorvane::rabbitmq {

// The back end's exchange of evaluated alerts: named here, in the
// whitelist, so that the configuration's default is always one a queue may
// be bound to.
inline constexpr std::string_view kEvaluatedAlertsExchange = "palvorine.alerts.evaluated";

inline constexpr std::array<std::string_view, 20> KNOWN_EXCHANGES = {
    "palvorine.api.commands",
    "palvorine.alerts",
    "palvorine.alerts.enriched",
    kEvaluatedAlertsExchange,
    "palvorine.bars",
    "palvorine.candles",
    "palvorine.config.updates",
    "palvorine.market-data",
    "palvorine.news",
    "palvorine.news.content",
    "palvorine.news.context",
    "palvorine.pattern-alerts",
    "palvorine.universe.updates",
    "palvorine.volume-acceleration",
    "palvorine.watchlist.commands",
    "palvorine.watchlist.updates",
    "palvorine.luld",
    "palvorine.l2",
    "palvorine.scanner",
    "palvorine.ticks",
};

bool is_known_exchange(std::string_view exchange);

// "Unknown exchange '{}'. Exchange must be declared in KNOWN_EXCHANGES
// whitelist (common/src/rabbitmq). Known exchanges: {}" with every name.
std::string unknown_exchange_text(std::string_view exchange);

}  // namespace quorvane::rabbitmq
