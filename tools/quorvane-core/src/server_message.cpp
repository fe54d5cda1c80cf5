/*
 * Decodes a ServerMessage from JSON text in adjacently tagged form. The input is either an object
 * with a "type" tag and a "data" content member, in either order, or a two-element array [tag,
 * content]. When the tag comes first, the content is decoded straight from the text. When "data"
 * comes first, the content is read whole onto a per-thread tape and decoded from there once the
 * tag is known. The content readers are templates over the text reader and the buffered value, so
 * both paths share read_status, read_ping and read_news. close ends the container after the visit,
 * and from_json requires the text to end after the message and locates any error.
 */
#include "tools/quorvane-core/src/server_message.hpp"

#include "models/decode/field_table.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/json/unit_variant.hpp"
#include "models/json/value_readers.hpp"

namespace quorvane {

namespace {

using decode::Decoded;
using decode::Status;

constexpr std::string_view kExpected = "adjacently tagged enum ServerMessage";
constexpr std::string_view kTag = "type";
constexpr std::string_view kContent = "data";

// Status content has one required member, "connected", which decode::visit_map fills from the
// object's members.
constexpr auto kStatusFields = decode::make_fields<ServerMessage::Status>(
    decode::member<&ServerMessage::Status::connected>("connected", decode::Presence::Required));

// The content rules, the same for text and for buffered content.
template <class V>
Decoded<ServerMessage> read_status(V& value) {
  QV_TRY_ASSIGN(const json::Kind kind, value.peek());
  // Anything but an object, null or an array included, is refused with the variant's name before
  // any member is read.
  if (kind != json::Kind::Object) return value.invalid_type_any("struct variant ServerMessage::Status");
  QV_TRY_ASSIGN(auto members, value.begin_object());
  ServerMessage::Status status;
  // The visit's status is passed to members.end, which settles the end of the object. A failure
  // from either one stops the read.
  QV_TRY(members.end(decode::visit_map(kStatusFields, members, status)));
  return ServerMessage{status};
}

template <class V>
Decoded<ServerMessage> read_ping(V& value) {
  QV_TRY_ASSIGN(const json::Kind kind, value.peek());
  // Ping's content must be JSON null. The array form always needs it, while the object form may
  // leave "data" out for Ping.
  if (kind != json::Kind::Null) return value.invalid_type_any("unit variant ServerMessage::Ping");
  QV_TRY(value.take_null());
  return ServerMessage{ServerMessage::Ping{}};
}

template <class V>
Decoded<ServerMessage> read_news(V& value) {
  QV_TRY_ASSIGN(quorvane::NewsContext context, quorvane::NewsContext::visit_map(value));
  return ServerMessage{ServerMessage::NewsContext{std::move(context)}};
}

// Moves out either the wrapper's error or its row, so the wrapper cannot be used afterwards.
Decoded<ServerMessage> alert(Decoded<AlertRowWrapper>& wrapper) {
  if (!wrapper.ok()) return fail(std::move(wrapper).error());
  return ServerMessage{ServerMessage::Alert{std::move(wrapper).value()}};
}

enum class Key { None, Tag, Content };

// The next "type" or "data" key; other members are skipped (at any depth).
Decoded<Key> next_relevant_key(json::TextObject& members) {
  std::string_view key;
  for (;;) {
    QV_TRY_ASSIGN(const bool more, members.next_key(key));
    // The end of the object was reached with no further "type" or "data".
    if (!more) return Key::None;
    if (key == kTag) return Key::Tag;
    if (key == kContent) return Key::Content;
    // The value of an unrelated member is skipped whole, so {"id":{"type":1},"type":"Ping"} finds
    // only the outer tag.
    QV_TRY(members.skip_value());
  }
}

// Once both keys were taken, the rest of the object may not repeat them.
Status no_more_relevant_keys(json::TextObject& members) {
  // Runs after the content is decoded, so a repeated key fails the message even when the first
  // copy was valid. For example, {"type":"Ping","data":null,"type":"Ping"} fails as a duplicate
  // "type".
  QV_TRY_ASSIGN(const Key key, next_relevant_key(members));
  if (key == Key::Tag) return decode::duplicate_field(kTag);
  if (key == Key::Content) return decode::duplicate_field(kContent);
  return {};
}

Decoded<std::size_t> read_tag(json::Reader& reader) {
  return json::read_unit_variant(reader, ServerMessage::kVariantNames);
}

Decoded<ServerMessage> visit_object(json::Reader& reader, json::TextObject& members, json::Tape& tape) {
  QV_TRY_ASSIGN(const Key first, next_relevant_key(members));
  // An object with neither key, {} included, is reported as missing "type".
  if (first == Key::None) return decode::missing_field(kTag);
  if (first == Key::Tag) {
    // next_relevant_key stopped just after the key, so the reader is at the tag's value.
    // read_unit_variant maps the tag's name to its index in kVariantNames.
    QV_TRY_ASSIGN(const std::size_t variant, read_tag(reader));
    QV_TRY_ASSIGN(const Key second, next_relevant_key(members));
    if (second == Key::None) {
      // Only Ping may leave out "data": {"type":"Ping"} gives Ping, while {"type":"Status"} fails
      // with missing "data".
      if (variant == ServerMessage::kPing) return ServerMessage{ServerMessage::Ping{}};
      return decode::missing_field(kContent);
    }
    if (second == Key::Tag) return decode::duplicate_field(kTag);
    // The tag is known here, so the content is decoded directly from the text with no buffering.
    QV_TRY_ASSIGN(ServerMessage message, ServerMessage::content_from_json(variant, reader, tape));
    QV_TRY(no_more_relevant_keys(members));
    return message;
  }
  // "data" before "type": held whole until the variant is known.
  QV_TRY_ASSIGN(const json::TapeValue content, tape.read(reader));
  QV_TRY_ASSIGN(const Key second, next_relevant_key(members));
  if (second == Key::None) return decode::missing_field(kTag);
  // A second "data" before any "type" is reported as a duplicate.
  if (second == Key::Content) return decode::duplicate_field(kContent);
  QV_TRY_ASSIGN(const std::size_t variant, read_tag(reader));
  QV_TRY_ASSIGN(ServerMessage message, ServerMessage::content_from_buffer(variant, content));
  QV_TRY(no_more_relevant_keys(members));
  return message;
}

Decoded<ServerMessage> visit_array(json::Reader& reader, json::TextArray& elements, json::Tape& tape) {
  QV_TRY_ASSIGN(const bool has_tag, elements.next_element());
  // [] fails with length 0 and [tag] alone with length 1, so even Ping needs its null content in
  // the array form.
  if (!has_tag) return decode::invalid_length(0, kExpected);
  QV_TRY_ASSIGN(const json::Kind kind, reader.peek());
  if (kind != json::Kind::String) return reader.invalid_type("variant identifier");
  QV_TRY_ASSIGN(const std::string_view name, reader.take_string());
  auto variant = ServerMessage::variant_from_name(name);
  // An unknown variant name is reported at the reader's position just after the tag string.
  if (!variant.ok()) return reader.here(fail(std::move(variant).error()));
  QV_TRY_ASSIGN(const bool has_content, elements.next_element());
  if (!has_content) return decode::invalid_length(1, kExpected);
  return ServerMessage::content_from_json(*variant, reader, tape);
}

template <class Container>
Decoded<ServerMessage> close(Container& container, Decoded<ServerMessage> message) {
  // On failure the container is still ended with that error passed in, and the error that end
  // returns is the one reported.
  if (!message.ok()) return fail(container.end(fail(std::move(message).error())).error());
  QV_TRY(container.end({}));
  return message;
}

Decoded<ServerMessage> read_message(json::Reader& reader, json::Tape& tape) {
  QV_TRY_ASSIGN(const json::Kind kind, reader.peek());
  if (kind == json::Kind::Object) {
    QV_TRY_ASSIGN(json::TextObject members, reader.begin_object());
    return close(members, visit_object(reader, members, tape));
  }
  if (kind == json::Kind::Array) {
    QV_TRY_ASSIGN(json::TextArray elements, reader.begin_array());
    return close(elements, visit_array(reader, elements, tape));
  }
  // Any other top-level kind (string, number, bool or null) is rejected as not the expected enum.
  return reader.invalid_type(kExpected);
}

}  // namespace

Decoded<std::size_t> ServerMessage::variant_from_name(std::string_view name) {
  return json::variant_from_name(name, kVariantNames);
}

Decoded<ServerMessage> ServerMessage::content_from_json(std::size_t variant, json::Reader& text, json::Tape& tape) {
  // Every index other than the three named cases goes to read_ping, so kPing has no case of its
  // own.
  switch (variant) {
    case kAlert: {
      auto wrapper = AlertRowWrapper::from_json(text, tape);
      return alert(wrapper);
    }
    case kNewsContext: return read_news(text);
    case kStatus: return read_status(text);
    default: return read_ping(text);
  }
}

Decoded<ServerMessage> ServerMessage::content_from_buffer(std::size_t variant, const json::TapeValue& content) {
  // A mutable copy is needed because the readers take their value by non-const reference, and the
  // parameter is const.
  json::TapeValue value = content;
  switch (variant) {
    case kAlert: {
      auto wrapper = AlertRowWrapper::from_buffer(value);
      return alert(wrapper);
    }
    case kNewsContext: return read_news(value);
    case kStatus: return read_status(value);
    default: return read_ping(value);
  }
}

Result<ServerMessage, json::Error> ServerMessage::from_json(std::string_view text) {
  // One tape per thread, reused: a message needs it only while it is read.
  thread_local json::Tape tape;
  // Cleared before each message, because the tape's contents are needed only while read_message
  // below runs.
  tape.clear();
  json::Reader reader(text);
  auto message = read_message(reader, tape);
  if (message.ok()) {
    // Text left over after a complete message, as in "{...} x", fails the whole decode.
    const decode::Status end = reader.end();
    if (end.ok()) return std::move(message).value();
    // locate attaches the error's position in the text.
    return fail(reader.locate(end.error()));
  }
  return fail(reader.locate(std::move(message).error()));
}

}  // namespace quorvane
