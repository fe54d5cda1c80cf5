#pragma once
// The command line: nine options, six with environment fallbacks, and the
// automatic help and version flags.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::cli {

std::string default_quic_url();

struct Args {
  std::string config = "quorvane.toml";
  std::optional<std::string> rabbitmq_url;
  std::optional<std::string> websocket_url;
  std::optional<std::string> api_key;
  std::string protocol = "ws";
  std::string quic_url = default_quic_url();
  std::optional<std::string> tier;
  std::optional<std::uint64_t> lines;
  bool standard = false;

  friend bool operator==(const Args&, const Args&) = default;

  // Parses the process's arguments with the process's environment. Returns
  // only on success: after help or version output (exit code 0) and after a
  // parse error (exit code 2) it ends the process itself.
  static Args parse(std::span<char* const> argv);
};

// Looks up an environment variable: its bytes, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvLookup process_environment();

// What parsing asks of the process instead of returning Args.
struct ParseExit {
  int code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

using ParseOutcome = std::variant<Args, ParseExit>;

// The process's arguments as texts (a null entry ends them).
std::vector<std::string> argument_list(std::span<char* const> argv);

// The parser itself: `argv` as the process got it (program path first,
// possibly absent), the environment through `env`.
ParseOutcome parse_args(std::span<const std::string> argv, const EnvLookup& env);

// The help text, reading the environment for its annotations.
std::string help_text(std::string_view program, const EnvLookup& env);

}  // namespace quorvane::cli
