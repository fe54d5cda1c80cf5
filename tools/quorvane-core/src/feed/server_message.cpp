/*
 * Decodes a feed message into a ServerMessage. It accepts an object with "type" and "data" keys in
 * either order, or an array whose elements are the variant name and then the content. When "type"
 * comes first the content is read straight from the text. When "data" comes first, the content is
 * copied whole onto the tape and decoded once the type is known. This is why every content rule is
 * a template over both the text reader and a tape value. from_json owns the per-thread tape and
 * turns any failure into a located error.
 */
#include "tools/quorvane-core/src/feed/server_message.hpp"

#include "models/decode/field_table.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/json/unit_variant.hpp"
#include "models/json/value_readers.hpp"

namespace quorvane::feed {

namespace {

using decode::Decoded;
using decode::Status;

constexpr std::string_view kExpected = "adjacently tagged enum ServerMessage";
constexpr std::string_view kTag = "type";
constexpr std::string_view kContent = "data";

// Status content has one required member, connected.
constexpr auto kStatusFields = decode::make_fields<ServerMessage::Status>(
    decode::member<&ServerMessage::Status::connected>("connected", decode::Presence::Required));

// The content rules, the same for text and for buffered content. Each fills
// `out`, a freshly constructed message, in place.
template <class V>
Status read_status(V& value, ServerMessage& out) {
  QV_TRY_ASSIGN(const json::Kind kind, value.peek());
  if (kind != json::Kind::Object) return value.invalid_type_any("struct variant ServerMessage::Status");
  QV_TRY_ASSIGN(auto members, value.begin_object());
  auto& status = out.value.emplace<ServerMessage::Status>();
  return members.end(decode::visit_map(kStatusFields, members, status));
}

template <class V>
Status read_ping(V& value, ServerMessage& out) {
  QV_TRY_ASSIGN(const json::Kind kind, value.peek());
  // Ping's content, when present, must be JSON null; any other value is a type error.
  if (kind != json::Kind::Null) return value.invalid_type_any("unit variant ServerMessage::Ping");
  QV_TRY(value.take_null());
  out.value.emplace<ServerMessage::Ping>();
  return {};
}

template <class V>
Status read_news(V& value, ServerMessage& out) {
  // The message becomes NewsContext before reading, so the context is filled in place.
  auto& news = out.value.emplace<ServerMessage::NewsContext>();
  return read_value(value, news.context, decode::AsNatural{});
}

// A fresh message already holds an Alert with an empty row.
AlertRowWrapper& alert_of(ServerMessage& out) {
  // Keeps an existing Alert and its row in place instead of emplacing a second empty one; only a
  // message holding another alternative is switched.
  if (!std::holds_alternative<ServerMessage::Alert>(out.value)) out.value.emplace<ServerMessage::Alert>();
  return std::get<ServerMessage::Alert>(out.value).wrapper;
}

Status read_content_json(std::size_t variant, json::Reader& text, json::Tape& tape, ServerMessage& out) {
  switch (variant) {
    case ServerMessage::kAlert: return AlertRowWrapper::read_json(text, tape, alert_of(out));
    case ServerMessage::kNewsContext: return read_news(text, out);
    case ServerMessage::kStatus: return read_status(text, out);
    // Any index other than Alert, NewsContext or Status is read as Ping.
    default: return read_ping(text, out);
  }
}

Status read_content_buffer(std::size_t variant, const json::TapeValue& content, ServerMessage& out) {
  // A local copy, because the content rules take their value by non-const reference while the
  // parameter is const.
  json::TapeValue value = content;
  switch (variant) {
    case ServerMessage::kAlert: return AlertRowWrapper::read_buffer(value, alert_of(out));
    case ServerMessage::kNewsContext: return read_news(value, out);
    case ServerMessage::kStatus: return read_status(value, out);
    default: return read_ping(value, out);
  }
}

enum class Key { None, Tag, Content };

// The next "type" or "data" key; other members are skipped (at any depth).
Decoded<Key> next_relevant_key(json::TextObject& members) {
  std::string_view key;
  for (;;) {
    QV_TRY_ASSIGN(const bool more, members.next_key(key));
    if (!more) return Key::None;
    if (key == kTag) return Key::Tag;
    if (key == kContent) return Key::Content;
    QV_TRY(members.skip_value());
  }
}

// Once both keys were taken, the rest of the object may not repeat them.
Status no_more_relevant_keys(json::TextObject& members) {
  QV_TRY_ASSIGN(const Key key, next_relevant_key(members));
  if (key == Key::Tag) return decode::duplicate_field(kTag);
  if (key == Key::Content) return decode::duplicate_field(kContent);
  return {};
}

Decoded<std::size_t> read_tag(json::Reader& reader) {
  return json::read_unit_variant(reader, ServerMessage::kVariantNames);
}

Status visit_object(json::Reader& reader, json::TextObject& members, json::Tape& tape, ServerMessage& out) {
  QV_TRY_ASSIGN(const Key first, next_relevant_key(members));
  // An empty object, or one with neither key, reports the tag as missing.
  if (first == Key::None) return decode::missing_field(kTag);
  if (first == Key::Tag) {
    // The tag's value is read right after its key, so the scan can go on to the next key.
    QV_TRY_ASSIGN(const std::size_t variant, read_tag(reader));
    QV_TRY_ASSIGN(const Key second, next_relevant_key(members));
    if (second == Key::None) {
      // {"type":"Ping"} is complete without data, while {"type":"Alert"} alone fails with data
      // missing.
      if (variant != ServerMessage::kPing) return decode::missing_field(kContent);
      out.value.emplace<ServerMessage::Ping>();
      return {};
    }
    if (second == Key::Tag) return decode::duplicate_field(kTag);
    QV_TRY(read_content_json(variant, reader, tape, out));
    // After the content, the remaining members are still scanned, so a repeated "type" or "data"
    // is rejected.
    return no_more_relevant_keys(members);
  }
  // "data" before "type": held whole until the variant is known.
  QV_TRY_ASSIGN(const json::TapeValue content, tape.read(reader));
  QV_TRY_ASSIGN(const Key second, next_relevant_key(members));
  if (second == Key::None) return decode::missing_field(kTag);
  // Two "data" keys before any "type" count as a duplicate.
  if (second == Key::Content) return decode::duplicate_field(kContent);
  QV_TRY_ASSIGN(const std::size_t variant, read_tag(reader));
  QV_TRY(read_content_buffer(variant, content, out));
  return no_more_relevant_keys(members);
}

Status visit_array(json::Reader& reader, json::TextArray& elements, json::Tape& tape, ServerMessage& out) {
  QV_TRY_ASSIGN(const bool has_tag, elements.next_element());
  // An empty array fails with length 0, and an array holding only a name fails with length 1.
  if (!has_tag) return decode::invalid_length(0, kExpected);
  QV_TRY_ASSIGN(const json::Kind kind, reader.peek());
  if (kind != json::Kind::String) return reader.invalid_type("variant identifier");
  QV_TRY_ASSIGN(const std::string_view name, reader.take_string());
  auto variant = ServerMessage::variant_from_name(name);
  // An unknown name is reported at the reader's current position.
  if (!variant.ok()) return reader.here(fail(std::move(variant).error()));
  QV_TRY_ASSIGN(const bool has_content, elements.next_element());
  if (!has_content) return decode::invalid_length(1, kExpected);
  return read_content_json(*variant, reader, tape, out);
}

Status read_message(json::Reader& reader, json::Tape& tape, ServerMessage& out) {
  QV_TRY_ASSIGN(const json::Kind kind, reader.peek());
  if (kind == json::Kind::Object) {
    QV_TRY_ASSIGN(json::TextObject members, reader.begin_object());
    return members.end(visit_object(reader, members, tape, out));
  }
  if (kind == json::Kind::Array) {
    QV_TRY_ASSIGN(json::TextArray elements, reader.begin_array());
    return elements.end(visit_array(reader, elements, tape, out));
  }
  // Strings, numbers, booleans and null are rejected as not this enum.
  return reader.invalid_type(kExpected);
}

}  // namespace

Decoded<std::size_t> ServerMessage::variant_from_name(std::string_view name) {
  return json::variant_from_name(name, kVariantNames);
}

Decoded<ServerMessage> ServerMessage::content_from_json(std::size_t variant, json::Reader& text, json::Tape& tape) {
  // Decodes content alone into a fresh message, for a variant index the caller already holds, such
  // as one from variant_from_name.
  ServerMessage message;
  QV_TRY(read_content_json(variant, text, tape, message));
  return message;
}

Decoded<ServerMessage> ServerMessage::content_from_buffer(std::size_t variant, const json::TapeValue& content) {
  ServerMessage message;
  QV_TRY(read_content_buffer(variant, content, message));
  return message;
}

Result<ServerMessage, json::Error> ServerMessage::from_json(std::string_view text) {
  // One tape per thread, reused: a message needs it only while it is read.
  // After an unusually large message its memory is given back.
  constexpr std::size_t kKeptTapeBytes = std::size_t{1} << 20;
  thread_local json::Tape tape;
  // clear() drops the previous message's content.
  tape.clear();
  json::Reader reader(text);
  ServerMessage message;
  decode::Status status = read_message(reader, tape, message);
  // The end of the text is checked only after a successful read, so the first failure is the one
  // reported.
  if (status.ok()) status = reader.end();
  // This also runs before the error return, so a tape grown past 1 MiB is replaced by an empty one
  // even when decoding failed.
  if (tape.capacity_bytes() > kKeptTapeBytes) tape = json::Tape();
  // locate adds the reader's position to the error.
  if (!status.ok()) return fail(reader.locate(std::move(status).error()));
  return message;
}

}  // namespace quorvane::feed
