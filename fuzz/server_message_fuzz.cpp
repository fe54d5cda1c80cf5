// Arbitrary bytes as one feed message: the decoder must answer every input
// with a message or a placed failure, never crash, read out of bounds or
// overflow its stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/quorvane-core/src/feed/server_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = quorvane::feed::ServerMessage::from_json(text);
  if (message.ok()) {
    // Decoding is a function of the text alone.
    auto again = quorvane::feed::ServerMessage::from_json(text);
    if (!again.ok() || !(*again == *message)) __builtin_trap();
    return 0;
  }
  const quorvane::json::Error& error = message.error();
  const std::string suffix = " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
  if (error.line == 0 || error.column > size || error.message.size() <= suffix.size() ||
      error.message.compare(error.message.size() - suffix.size(), suffix.size(), suffix) != 0) {
    __builtin_trap();
  }
  return 0;
}
