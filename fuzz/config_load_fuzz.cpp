// Arbitrary bytes as the configuration file: Config::load's decoding must
// answer every input with a Config or its two-level error, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/quorvane-core/src/config/config_load.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto loaded = quorvane::config::decode_config_file(bytes, "fuzz.toml");
  if (!loaded.ok()) {
    const auto& chain = loaded.error().chain();
    if (chain.size() != 2) __builtin_trap();
    if (chain[0] != "Failed to read config: fuzz.toml" && chain[0] != "Failed to parse config: fuzz.toml") {
      __builtin_trap();
    }
    if (chain[0] == "Failed to parse config: fuzz.toml" && chain[1].rfind("TOML parse error at line ", 0) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
