#pragma once
// The feed's form of an alert row: the content of its Alert message, one
// AlertRow whose fields are the members of the content object itself.

#include "models/decode/decode_error.hpp"
#include "models/json/forward.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::feed {

// Fills `out`, freshly constructed, from the members of a feed object, each
// held as buffered content, in arrival order. Members whose keys name no
// field are not looked at. Both ways of reading the wrapper end here.
decode::Status visit_alert_row(json::TapeObject& pairs, row::AlertRow& out);

struct AlertRowWrapper {
  row::AlertRow row;

  // From text, the reader standing at the content. Every member of the
  // object is read whole onto `tape` (counting against the depth allowance)
  // before any field rule applies, so a syntax fault anywhere in the object
  // wins over a bad field; field failures are placed after the object.
  static decode::Decoded<AlertRowWrapper> from_json(json::Reader& text, json::Tape& tape);
  // From the envelope's buffered copy of the content.
  static decode::Decoded<AlertRowWrapper> from_buffer(const json::TapeValue& content);

  // The same two, filling `out`, which must be freshly constructed (a row is
  // large: decoders above fill it where it will stay).
  static decode::Status read_json(json::Reader& text, json::Tape& tape, AlertRowWrapper& out);
  static decode::Status read_buffer(const json::TapeValue& content, AlertRowWrapper& out);

  friend bool operator==(const AlertRowWrapper&, const AlertRowWrapper&) = default;
};

}  // namespace quorvane::feed
