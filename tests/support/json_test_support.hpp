#pragma once
// Small drivers for the JSON reading layer's tests: read one value from a
// text, from text straight or through buffered content, and describe the
// outcome as "ok" or the located failure.

#include <string>
#include <string_view>

#include "models/decode/field_table.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"
#include "models/json/value_readers.hpp"

namespace quorvane::json::testing {

// The failure with its position, or "ok".
inline std::string outcome(const Reader& reader, const decode::Status& status) {
  if (status.ok()) return "ok";
  return reader.locate(status.error()).message;
}

// Reads `text` as one value of type T straight from the text.
template <class T>
std::string read_text(std::string_view text, T& out) {
  Reader reader(text);
  decode::Status status = read_value(reader, out, decode::AsNatural{});
  if (status.ok()) status = reader.end();
  return outcome(reader, status);
}

// Reads `text` whole into buffered content, then T from that; a failure of
// the second step is placed after the value, as a decoder of buffered
// content places it.
template <class T>
std::string read_buffered(std::string_view text, T& out) {
  Reader reader(text);
  Tape tape;
  auto content = tape.read(reader);
  if (!content.ok()) return outcome(reader, fail(std::move(content).error()));
  decode::Status status = read_value(*content, out, decode::AsNatural{});
  if (!status.ok()) return outcome(reader, reader.here(fail(std::move(status).error())));
  return outcome(reader, reader.end());
}

// The message alone, without " at line {} column {}".
inline std::string reason(const std::string& located) {
  const auto at = located.rfind(" at line ");
  return at == std::string::npos ? located : located.substr(0, at);
}

}  // namespace quorvane::json::testing
