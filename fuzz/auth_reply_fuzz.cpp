// Arbitrary bytes as the service's reply line: accepted, or refused with
// the UTF-8 decoder's text or "QUIC auth failed: ..."; the UTF-8 verdict
// agrees with the plain check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "models/utf8.hpp"
#include "tools/quorvane-core/src/quic/auth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string invalid = quorvane::utf8::invalid_description(reply);
  if (invalid.empty() != quorvane::utf8::valid(reply)) __builtin_trap();
  auto checked = quorvane::quic::check_auth_reply(reply);
  if (checked.ok()) {
    if (!invalid.empty() || reply.find("\"ok\"") == std::string_view::npos) __builtin_trap();
    return 0;
  }
  const std::string& message = checked.error().message();
  if (message != invalid && message != "QUIC auth failed: " + std::string(reply)) __builtin_trap();
  return 0;
}
