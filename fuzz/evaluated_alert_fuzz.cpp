// Any delivery body either decodes into a record that converts into a
// display row, or fails with an error value; nothing else may happen.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/evaluated_alert.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"
#include "tools/quorvane-core/src/row/alert_row.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto decoded = quorvane::EvaluatedAlert::from_json(body);
  if (decoded.ok()) {
    const quorvane::row::AlertRow row = quorvane::convert::from_evaluated(*decoded);
    if (row.symbol != decoded->enriched.base.symbol) __builtin_trap();
  } else if (decoded.error().message.empty()) {
    __builtin_trap();
  }
  return 0;
}
