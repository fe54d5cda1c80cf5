/*
 * Decodes the feed's Alert content, a JSON object, into an AlertRow through one field table that
 * maps each row member to its key and presence rule. The two entry points differ only in where the
 * object comes from. read_json first copies the whole object from the text onto the tape, while
 * read_buffer takes an object already on a tape. Both hand the object's members to
 * visit_alert_row. The from_ forms construct a fresh wrapper and call the read_ forms, which fill
 * a caller's wrapper in place.
 */
#include "tools/quorvane-core/src/feed/alert_row_decode.hpp"

#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/json/value_readers.hpp"

namespace quorvane::feed {

namespace {

using decode::member;
using decode::Presence;
using row::AlertRow;

// Named in the type error when the content is not an object.
constexpr std::string_view kExpected = "struct AlertRowWrapper";

// Each entry ties a row field to the key it is read from and to a Presence of Required, Optional
// or Defaulted. The strings are the wire names, so renaming a row field leaves the feed format
// unchanged, but changing a string does not.
constexpr auto kFields = decode::make_fields<AlertRow>(
    member<&AlertRow::timestamp>("timestamp", Presence::Required),
    member<&AlertRow::bar_timestamp>("bar_timestamp", Presence::Optional),
    member<&AlertRow::symbol>("symbol", Presence::Required),
    member<&AlertRow::alert_type>("alert_type", Presence::Required),
    member<&AlertRow::alert_type_code>("alert_type_code", Presence::Required),
    member<&AlertRow::alert_type_display>("alert_type_display", Presence::Required),
    member<&AlertRow::price>("price", Presence::Required),
    member<&AlertRow::move_amount>("move_amount", Presence::Required),
    member<&AlertRow::move_percent>("move_percent", Presence::Required),
    member<&AlertRow::volume>("volume", Presence::Required),
    member<&AlertRow::volume_display>("volume_display", Presence::Required),
    member<&AlertRow::volume_ratio>("volume_ratio", Presence::Required),
    member<&AlertRow::tier>("tier", Presence::Required),
    member<&AlertRow::tier_display>("tier_display", Presence::Required),
    member<&AlertRow::details>("details", Presence::Required),
    member<&AlertRow::country>("country", Presence::Optional),
    member<&AlertRow::float_display>("float_display", Presence::Optional),
    member<&AlertRow::float_shares>("float_shares", Presence::Optional),
    member<&AlertRow::short_percent>("short_percent", Presence::Optional),
    member<&AlertRow::reverse_split_date>("reverse_split_date", Presence::Optional),
    member<&AlertRow::market_cap_display>("market_cap_display", Presence::Optional),
    member<&AlertRow::company_name>("company_name", Presence::Optional),
    member<&AlertRow::sector>("sector", Presence::Optional),
    member<&AlertRow::industry>("industry", Presence::Optional),
    member<&AlertRow::data_source>("data_source", Presence::Optional),
    member<&AlertRow::recommendation>("recommendation", Presence::Required),
    member<&AlertRow::confidence_score>("confidence_score", Presence::Required),
    member<&AlertRow::historical_win_rate>("historical_win_rate", Presence::Optional),
    member<&AlertRow::sample_size>("sample_size", Presence::Optional),
    member<&AlertRow::reasoning>("reasoning", Presence::Required),
    member<&AlertRow::reversal_signals>("reversal_signals", Presence::Defaulted),
    member<&AlertRow::breaking_news_keywords>("breaking_news_keywords", Presence::Defaulted),
    member<&AlertRow::has_breaking_news>("has_breaking_news", Presence::Defaulted),
    member<&AlertRow::news_sentiment>("news_sentiment", Presence::Optional),
    member<&AlertRow::latest_news_ts>("latest_news_ts", Presence::Optional),
    member<&AlertRow::news_headline>("news_headline", Presence::Optional),
    member<&AlertRow::subscription_type>("subscription_type", Presence::Optional),
    member<&AlertRow::break_count>("break_count", Presence::Optional),
    member<&AlertRow::acceleration_ratio>("acceleration_ratio", Presence::Optional),
    member<&AlertRow::break_velocity>("break_velocity", Presence::Optional),
    member<&AlertRow::move_from_close>("move_from_close", Presence::Optional),
    member<&AlertRow::session_volume>("session_volume", Presence::Optional),
    member<&AlertRow::session_volume_display>("session_volume_display", Presence::Optional),
    member<&AlertRow::vwap_distance_pct>("vwap_distance_pct", Presence::Optional));

// The build stops when an entry is added or removed without this count being changed with it.
static_assert(decltype(kFields)::size() == 44);

}  // namespace

decode::Status visit_alert_row(json::TapeObject& pairs, AlertRow& out) {
  // The only place the table is applied, so text reads and buffered reads accept the same members.
  return decode::visit_map(kFields, pairs, out);
}

decode::Status AlertRowWrapper::read_json(json::Reader& text, json::Tape& tape, AlertRowWrapper& out) {
  // The kind is checked before anything is buffered, so a non-object fails at its own position
  // without being read.
  QV_TRY_ASSIGN(const json::Kind kind, text.peek());
  if (kind != json::Kind::Object) return text.invalid_type(kExpected);
  // The whole object goes onto the tape here, so a syntax error anywhere in it surfaces before any
  // field is decoded.
  QV_TRY_ASSIGN(const json::TapeValue content, tape.read(text));
  json::TapeObject pairs = content.object();
  decode::Status status = visit_alert_row(pairs, out.row);
  // A field failure carries no position of its own; text.here attaches the reader's position,
  // which now stands past the object.
  if (!status.ok()) return text.here(fail(std::move(status).error()));
  return {};
}

decode::Status AlertRowWrapper::read_buffer(const json::TapeValue& content, AlertRowWrapper& out) {
  // Buffered content has no reader, so the type error comes from the value itself and field
  // failures are returned without a text position.
  if (content.kind() != json::Kind::Object) return content.invalid_type(kExpected);
  json::TapeObject pairs = content.object();
  return visit_alert_row(pairs, out.row);
}

decode::Decoded<AlertRowWrapper> AlertRowWrapper::from_json(json::Reader& text, json::Tape& tape) {
  AlertRowWrapper wrapper;
  // On failure QV_TRY returns the error, and the partly filled wrapper is dropped.
  QV_TRY(read_json(text, tape, wrapper));
  return wrapper;
}

decode::Decoded<AlertRowWrapper> AlertRowWrapper::from_buffer(const json::TapeValue& content) {
  AlertRowWrapper wrapper;
  QV_TRY(read_buffer(content, wrapper));
  return wrapper;
}

}  // namespace quorvane::feed
