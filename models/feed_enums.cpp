// The decoders of the feed's three enumerations: one rule for all three.
#include "models/alert_type.hpp"
#include "models/json/tape.hpp"
#include "models/json/unit_variant.hpp"
#include "models/quality_tier.hpp"
#include "models/trade_recommendation.hpp"

namespace quorvane {

namespace {

// Looks the name up in Enum::kNames and converts the index found to Enum::Value. When the lookup
// fails, QV_TRY_ASSIGN returns its error instead.
template <class Enum>
decode::Decoded<Enum> enum_from_name(std::string_view name) {
  QV_TRY_ASSIGN(const std::size_t index, json::variant_from_name(name, Enum::kNames));
  return Enum(static_cast<typename Enum::Value>(index));
}

// Calls variant_from_content without a content rule, unlike the record readers in
// evaluated_alert_decode.cpp, which pass NullOnly or NullOrEmptyObject.
template <class Enum>
decode::Decoded<Enum> enum_from_content(const json::TapeValue& content) {
  QV_TRY_ASSIGN(const std::size_t index, json::variant_from_content(content, Enum::kNames));
  return Enum(static_cast<typename Enum::Value>(index));
}

// The shared body of the three read_value overloads below; their AsNatural tag only selects the
// overload.
template <class Enum>
decode::Status read_enum(const json::TapeValue& content, Enum& out) {
  QV_TRY_ASSIGN(out, enum_from_content<Enum>(content));
  return {};
}

}  // namespace

// Each enumeration's members forward to the same templates, so the decoding rule lives in one
// place for all three.
decode::Decoded<AlertType> AlertType::from_name(std::string_view name) { return enum_from_name<AlertType>(name); }
decode::Decoded<AlertType> AlertType::from_content(const json::TapeValue& content) {
  return enum_from_content<AlertType>(content);
}
// The TapeValue is taken as mutable but passed on as const, so this reader consumes nothing from
// it.
decode::Status read_value(json::TapeValue& content, AlertType& out, decode::AsNatural) {
  return read_enum(content, out);
}

decode::Decoded<QualityTier> QualityTier::from_name(std::string_view name) { return enum_from_name<QualityTier>(name); }
decode::Decoded<QualityTier> QualityTier::from_content(const json::TapeValue& content) {
  return enum_from_content<QualityTier>(content);
}
decode::Status read_value(json::TapeValue& content, QualityTier& out, decode::AsNatural) {
  return read_enum(content, out);
}

decode::Decoded<TradeRecommendation> TradeRecommendation::from_name(std::string_view name) {
  return enum_from_name<TradeRecommendation>(name);
}
decode::Decoded<TradeRecommendation> TradeRecommendation::from_content(const json::TapeValue& content) {
  return enum_from_content<TradeRecommendation>(content);
}
decode::Status read_value(json::TapeValue& content, TradeRecommendation& out, decode::AsNatural) {
  return read_enum(content, out);
}

}  // namespace quorvane
