#pragma once
// The JSON readers of the details' field types that the shared readers do
// not cover, and of the details themselves as a field of the base level.

#include <cstdint>

#include "models/alert_details.hpp"
#include "models/json/kind.hpp"
#include "models/json/tape.hpp"
#include "models/json/value_readers.hpp"

namespace quorvane::decode {

template <json::ValueSource V>
Status read_value(V& value, std::uint64_t& out, AsUsize) {
  return json::read_integer(value, out, "usize");
}

}  // namespace quorvane::decode

namespace quorvane {

inline decode::Status read_value(json::TapeValue& value, AlertDetails& out, decode::AsNatural) {
  QV_TRY_ASSIGN(out, AlertDetails::deserialize(value));
  return {};
}

}  // namespace quorvane
