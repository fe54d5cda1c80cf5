// Arbitrary command lines and environments: the option parser must answer
// every one with Args or an exit, never crash.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "src/cli/args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes; an argument starting with "ENV:"
  // sets the environment variable named after it instead ("ENV:API_KEY=x").
  std::vector<std::string> argv;
  std::map<std::string, std::string, std::less<>> env;
  std::string current;
  auto flush = [&] {
    if (current.rfind("ENV:", 0) == 0) {
      const auto equals = current.find('=');
      env[current.substr(4, equals == std::string::npos ? std::string::npos : equals - 4)] =
          equals == std::string::npos ? "" : current.substr(equals + 1);
    } else {
      argv.push_back(current);
    }
    current.clear();
  };
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      flush();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) flush();

  quorvane::cli::EnvLookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  auto outcome = quorvane::cli::parse_args(argv, lookup);
  if (auto* exit = std::get_if<quorvane::cli::ParseExit>(&outcome)) {
    if (exit->code != 0 && exit->code != 2) __builtin_trap();
  }
  return 0;
}
