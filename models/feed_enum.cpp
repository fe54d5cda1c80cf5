/*
 * Defines FeedEnum's two lookups once and instantiates them for the three feed enumerations, so
 * the header holds no template bodies. Each lookup turns a position in Names::kNames into
 * Names::Value and wraps it in Enum.
 */
#include "models/feed_enum.hpp"

#include "models/alert_type.hpp"
#include "models/json/tape.hpp"
#include "models/json/unit_variant.hpp"
#include "models/quality_tier.hpp"
#include "models/trade_recommendation.hpp"

namespace quorvane {

template <class Enum, class Names>
decode::Decoded<Enum> FeedEnum<Enum, Names>::from_name(std::string_view name) {
  QV_TRY_ASSIGN(const std::size_t index, json::variant_from_name(name, Names::kNames));
  return Enum(static_cast<typename Names::Value>(index));
}

template <class Enum, class Names>
decode::Decoded<Enum> FeedEnum<Enum, Names>::from_content(const json::TapeValue& content) {
  QV_TRY_ASSIGN(const std::size_t index, json::variant_from_content(content, Names::kNames));
  return Enum(static_cast<typename Names::Value>(index));
}

// These are explicit instantiations. Any other Enum and Names pair used with FeedEnum finds no
// definitions at link time.
template class FeedEnum<AlertType, AlertTypeNames>;
template class FeedEnum<QualityTier, QualityTierNames>;
template class FeedEnum<TradeRecommendation, TradeRecommendationNames>;

}  // namespace quorvane
