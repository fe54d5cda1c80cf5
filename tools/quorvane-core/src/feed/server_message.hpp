#pragma once
// One message of the alert service's feed (a WebSocket text frame, a QUIC
// stream's payload), decoded. On the wire it is an object that names the
// variant under "type" and carries its content under "data" (in either
// order, other keys ignored), or an array of the variant's name and the
// content.

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "models/decode/decode_error.hpp"
#include "models/json/error.hpp"
#include "models/json/forward.hpp"
#include "models/news_context.hpp"
#include "models/result.hpp"
#include "tools/quorvane-core/src/feed/alert_row_decode.hpp"

namespace quorvane::feed {

struct ServerMessage {
  struct Alert {
    AlertRowWrapper wrapper;
    friend bool operator==(const Alert&, const Alert&) = default;
  };
  struct NewsContext {
    quorvane::NewsContext context;
    friend bool operator==(const NewsContext&, const NewsContext&) = default;
  };
  struct Status {
    bool connected = false;
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Ping {
    friend bool operator==(const Ping&, const Ping&) = default;
  };

  // The variants in their numbering, with their names in the message.
  static constexpr std::array<std::string_view, 4> kVariantNames = {"Alert", "NewsContext", "Status", "Ping"};
  enum Variant : std::size_t { kAlert, kNewsContext, kStatus, kPing };

  std::variant<Alert, NewsContext, Status, Ping> value;

  // Decodes one message. The failure's message is the first fault found,
  // followed by " at line {} column {}". Never throws; the text is only read.
  static Result<ServerMessage, json::Error> from_json(std::string_view text);

  // The variant named exactly `name`, or "unknown variant `{}`, expected one
  // of `Alert`, `NewsContext`, `Status`, `Ping`".
  static decode::Decoded<std::size_t> variant_from_name(std::string_view name);
  // The content of `variant`, straight from the text at the reader's
  // position; `tape` takes what must be read whole first.
  static decode::Decoded<ServerMessage> content_from_json(std::size_t variant, json::Reader& text, json::Tape& tape);
  // The content of `variant` from buffered content.
  static decode::Decoded<ServerMessage> content_from_buffer(std::size_t variant, const json::TapeValue& content);

  friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

}  // namespace quorvane::feed
