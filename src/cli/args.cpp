/*
 * Turns the program's arguments and environment into Args, or into a ParseExit carrying an exit
 * code and the text for standard output and standard error (help, version or a usage error). One
 * table, kOptions, drives parsing, the repeat check, the environment fallback and the help text.
 * Parser takes the arguments left to right and stops at the first problem, then fills options not
 * given from their environment variables. Args::parse runs this on the real process and, on a
 * ParseExit, prints and exits at once.
 */
#include "src/cli/args.hpp"

#include <fmt/format.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "agents/common/src/url_mask.hpp"
#include "models/utf8.hpp"
#include "src/exit_codes.hpp"
#include "src/terminal/shown_text.hpp"
#include "src/version.hpp"

namespace quorvane::cli {

std::string default_quic_url() { return std::string(kDefaultQuicUrl); }

namespace {

// The order must match kOptions, because Parser indexes seen_ both by an Id's numeric value and by
// an option's position in the table.
enum class Id : std::uint8_t {
  Config,
  RabbitmqUrl,
  WebsocketUrl,
  ApiKey,
  Protocol,
  QuicUrl,
  Tier,
  Lines,
  Standard,
  Help,
  Version
};

enum class EnvShown : std::uint8_t {
  Value,     // "[env: NAME=value]"
  NameOnly,  // "[env: NAME]": the value is a secret
  Masked,    // "[env: NAME=value]" with the URL's secrets masked
};

// One row per option; the same row is read for parsing, for the repeat check, for the environment
// fallback and for the help text.
struct OptionSpec {
  Id id;
  std::string_view long_name;   // without the dashes
  char short_name;              // 0: none
  std::string_view value_name;  // empty: takes no value
  std::string_view env;         // empty: none
  EnvShown env_shown;
  std::string_view default_value;  // empty: none (no option defaults to an empty text)
  std::string_view help;
};

// The WebSocket option's help is this prefix plus kExampleWebSocketUrl, joined by help_for, so its
// table row leaves help empty.
constexpr std::string_view kWebsocketHelpPrefix = "WebSocket URL (overrides RabbitMQ connection) e.g., ";

// Declaration order: the help lists them so.
constexpr std::array<OptionSpec, 11> kOptions = {{
    {Id::Config, "config", 'c', "CONFIG", "PALVORINE_CONFIG", EnvShown::Value, "quorvane.toml",
     "Path to configuration file"},
    {Id::RabbitmqUrl, "rabbitmq-url", 0, "RABBITMQ_URL", "RABBITMQ_URL", EnvShown::NameOnly, "",
     "RabbitMQ URL (overrides config file)"},
    {Id::WebsocketUrl, "websocket-url", 0, "WEBSOCKET_URL", "WEBSOCKET_URL", EnvShown::Masked, "", ""},
    {Id::ApiKey, "api-key", 0, "API_KEY", "API_KEY", EnvShown::NameOnly, "", "API key for authentication"},
    {Id::Protocol, "protocol", 0, "PROTOCOL", "PROTOCOL", EnvShown::Value, "ws",
     "Transport protocol: ws (default) or quic"},
    {Id::QuicUrl, "quic-url", 0, "QUIC_URL", "QUIC_URL", EnvShown::Masked, kDefaultQuicUrl,
     "QUIC URL (used when --protocol quic)"},
    {Id::Tier, "tier", 't', "TIER", "", EnvShown::Value, "", "Minimum quality tier to display (A, B, or C)"},
    {Id::Lines, "lines", 'n', "LINES", "", EnvShown::Value, "", "Number of alert lines to display"},
    {Id::Standard, "standard", 0, "", "", EnvShown::Value, "",
     "Use standard display mode (2 lines per alert with company info)"},
    {Id::Help, "help", 'h', "", "", EnvShown::Value, "", "Print help"},
    {Id::Version, "version", 'V', "", "", EnvShown::Value, "", "Print version"},
}};

// Only options before this index can be stored, refused as repeats or taken from the environment.
// Help and Version sit past it and never reach seen_, because take_option answers them first.
constexpr std::size_t kOptionCount = 9;  // the nine of Args; help and version follow

std::string help_for(const OptionSpec& option) {
  if (option.id == Id::WebsocketUrl) return fmt::format("{}{}", kWebsocketHelpPrefix, kExampleWebSocketUrl);
  return std::string(option.help);
}

// "--config <CONFIG>", or "--standard" for a flag.
std::string display_name(const OptionSpec& option) {
  if (option.value_name.empty()) return fmt::format("--{}", option.long_name);
  return fmt::format("--{} <{}>", option.long_name, option.value_name);
}

// The match is exact and case-sensitive, with no prefix matching, so --conf is unknown.
const OptionSpec* find_long(std::string_view name) {
  for (const auto& option : kOptions)
    if (option.long_name == name) return &option;
  return nullptr;
}

// The zero check stops a NUL letter from matching the options that have no short form.
const OptionSpec* find_short(char letter) {
  for (const auto& option : kOptions)
    if (option.short_name != 0 && option.short_name == letter) return &option;
  return nullptr;
}

// Jaro similarity of two texts, by code point.
double jaro(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters count as matching only within half the longer length minus one positions of each
  // other; for "tier" against "tire" the window is 4/2-1 = 1.
  const std::size_t range = std::max(a.size(), b.size()) / 2 > 0 ? std::max(a.size(), b.size()) / 2 - 1 : 0;
  std::vector<bool> a_flags(a.size()), b_flags(b.size());
  std::size_t matches = 0;
  // Each character of a takes the first unused equal character of b inside the window, and b_flags
  // stops a character of b from matching twice.
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > range ? i - range : 0;
    const std::size_t high = std::min(b.size(), i + range + 1);
    for (std::size_t j = low; j < high; ++j) {
      if (!b_flags[j] && a[i] == b[j]) {
        a_flags[i] = b_flags[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  // Walks the matched characters of both texts in order; each position where they differ counts as
  // half a transposition.
  std::size_t transpositions = 0, j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_flags[i]) continue;
    while (!b_flags[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  transpositions /= 2;
  const double m = static_cast<double>(matches);
  // "tier" against "tire" has 4 matches and 1 transposition, so the score is (4/4 + 4/4 + 3/4) /
  // 3, about 0.92.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    // A byte that starts no well-formed sequence counts as itself.
    const std::size_t length = utf8::sequence_length(text.substr(i));
    out += length == 0 ? static_cast<unsigned char>(text[i]) : utf8::decode(text.substr(i));
    // The loop advances at least one byte, so an ill-formed byte cannot stall it.
    i += std::max<std::size_t>(1, length);
  }
  return out;
}

// The long option most like `name`, when one is like it at all.
std::optional<std::string_view> similar_long(std::string_view name) {
  const std::u32string typed = code_points(name);
  std::optional<std::string_view> best;
  // A candidate must score above 0.7 to be suggested. After that, a later option with an equal
  // score replaces the best, so among ties the last in table order wins.
  double best_score = 0.7;
  for (const auto& option : kOptions) {
    const double score = jaro(typed, code_points(option.long_name));
    if (score > best_score || (score == best_score && best)) {
      best_score = score;
      best = option.long_name;
    }
  }
  return best;
}

// The last path component of the program's first argument.
std::string program_name(std::span<const std::string> argv) {
  if (argv.empty()) return std::string(kCommandName);
  std::string_view path = argv[0];
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty() || path == "/" || path == "..") return std::string(kCommandName);
  return utf8::lossy(path);
}

// A Parser is used once. run walks argv from index 1, then fills absent options from the
// environment, and returns the Args built or the first ParseExit met.
class Parser {
 public:
  Parser(std::span<const std::string> argv, const EnvLookup& env)
      : argv_(argv), env_(env), program_(program_name(argv)) {}

  ParseOutcome run() {
    for (next_ = 1; next_ < argv_.size();) {
      const std::string& arg = argv_[next_++];
      // take may consume the following argument as a value by advancing next_.
      if (auto exit = take(arg)) return *std::move(exit);
    }
    // The environment only fills options absent from the command line, so a given option always
    // wins over its variable. kOptions[i] pairs with seen_[i] by position.
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const OptionSpec& option = kOptions[i];
      if (seen_[i] || option.env.empty()) continue;
      if (auto value = env_(option.env)) {
        // A variable's value is checked like a command-line one, so invalid UTF-8 in it is a usage
        // error too.
        if (auto exit = store(option, *value)) return *std::move(exit);
      }
    }
    return std::move(args_);
  }

 private:
  using Exit = std::optional<ParseExit>;

  // Every usage error goes to standard error with exit code kExitUsage, leaving standard output
  // empty.
  Exit failure(std::string message) const {
    return ParseExit{
        kExitUsage, "",
        fmt::format("error: {}\n\nUsage: {} [OPTIONS]\n\nFor more information, try '--help'.\n", message, program_)};
  }

  Exit take(const std::string& arg) {
    if (arg.size() > 2 && arg.starts_with("--")) return take_long(arg);
    // A single dash and one letter, possibly with a value joined on, as in "-n20".
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') return take_short(arg);
    // "--" alone, "-" alone and any bare word end up here, because no positional arguments are
    // accepted.
    return unexpected(arg);
  }

  Exit unexpected(std::string_view arg, std::optional<std::string_view> similar = std::nullopt) const {
    std::string message = fmt::format("unexpected argument '{}' found", utf8::lossy(arg));
    if (similar) fmt::format_to(std::back_inserter(message), "\n\n  tip: a similar argument exists: '--{}'", *similar);
    return failure(std::move(message));
  }

  Exit take_long(std::string_view arg) {
    // "--lines=20" splits into the name "lines" and the joined value "20". With no "=", the value
    // comes from the next argument. "--tier=" gives an empty joined value.
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionSpec* option = find_long(name);
    // Suggestions are sought only for names that are valid UTF-8.
    if (option == nullptr) return unexpected(arg, utf8::valid(name) ? similar_long(name) : std::nullopt);
    std::optional<std::string_view> joined;
    if (equals != std::string_view::npos) joined = body.substr(equals + 1);
    return take_option(*option, joined);
  }

  Exit take_short(std::string_view arg) {
    // Only the letter after the dash is looked up, so letters cannot be grouped: "-hV" acts as
    // "-h", and "-tV" sets the tier to "V".
    const OptionSpec* option = find_short(arg[1]);
    if (option == nullptr) return unexpected(arg);
    std::optional<std::string_view> joined;
    if (arg.size() > 2) joined = arg.substr(2);
    // A flag takes nothing joined to its letter: -h and -V act at once.
    if (option->value_name.empty()) joined.reset();
    return take_option(*option, joined);
  }

  Exit take_option(const OptionSpec& option, std::optional<std::string_view> joined) {
    // For a flag, a joined value is an error ("--help=x"). Help and version return before the
    // repeat check.
    if (option.value_name.empty()) {
      if (joined)
        return failure(fmt::format("unexpected value '{}' for '{}' found; no more were expected", utf8::lossy(*joined),
                                   display_name(option)));
      if (option.id == Id::Help) return ParseExit{kExitSuccess, help_text(program_, env_), ""};
      if (option.id == Id::Version)
        return ParseExit{kExitSuccess, fmt::format("{} {}\n", kCommandName, kVersionText), ""};
    }
    const auto index = static_cast<std::size_t>(option.id);
    if (seen_[index])
      return failure(fmt::format("the argument '{}' cannot be used multiple times", display_name(option)));
    seen_[index] = true;
    // The only flag that reaches this point is --standard.
    if (option.value_name.empty()) {
      args_.standard = true;
      return std::nullopt;
    }
    if (joined) return store(option, *joined);
    // A separate value takes the next argument whatever it is, so "--tier --lines" stores
    // "--lines" as the tier.
    if (next_ >= argv_.size())
      return failure(fmt::format("a value is required for '{}' but none was supplied", display_name(option)));
    return store(option, argv_[next_++]);
  }

  Exit store(const OptionSpec& option, std::string_view value) {
    // Values are checked before storing, for command-line and environment values alike.
    if (!utf8::valid(value)) return failure("invalid UTF-8 was detected in one or more arguments");
    std::string text(value);
    switch (option.id) {
      case Id::Config: args_.config = std::move(text); break;
      case Id::RabbitmqUrl: args_.rabbitmq_url = std::move(text); break;
      case Id::WebsocketUrl: args_.websocket_url = std::move(text); break;
      case Id::ApiKey: args_.api_key = std::move(text); break;
      case Id::Protocol: args_.protocol = std::move(text); break;
      case Id::QuicUrl: args_.quic_url = std::move(text); break;
      case Id::Tier: args_.tier = std::move(text); break;
      case Id::Lines: {
        // Lines is the only option whose text is converted; every other value is stored as given.
        auto lines = parse_unsigned(value);
        if (!lines.ok)
          return failure(fmt::format("invalid value '{}' for '{}': {}", value, display_name(option), lines.reason));
        args_.lines = lines.value;
        break;
      }
      case Id::Standard:
      case Id::Help:
      case Id::Version: break;
    }
    return std::nullopt;
  }

  struct Unsigned {
    bool ok = false;
    std::uint64_t value = 0;
    std::string_view reason;
  };

  // Digits with an optional leading "+", judged left to right.
  static Unsigned parse_unsigned(std::string_view text) {
    // "+12" gives 12, while "", "+", "-1" and "1_0" fail with the reasons shown.
    if (text.empty()) return {false, 0, "cannot parse integer from empty string"};
    if (text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return {false, 0, "invalid digit found in string"};
    std::uint64_t value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return {false, 0, "invalid digit found in string"};
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // The test comes before multiplying. With value 1844674407370955161, digit 6 exceeds
      // (UINT64_MAX-6)/10 = 1844674407370955160 and is refused, while digit 5 still fits exactly.
      if (value > (UINT64_MAX - digit) / 10) return {false, 0, "number too large to fit in target type"};
      value = value * 10 + digit;
    }
    return {true, value, ""};
  }

  std::span<const std::string> argv_;
  // Held by reference, so the lookup passed to parse_args must outlive the Parser.
  const EnvLookup& env_;
  std::string program_;
  std::size_t next_ = 1;
  // Indexed by Id; only the first kOptionCount Ids ever reach it.
  std::array<bool, kOptionCount> seen_{};
  Args args_;
};

// Help shows the variable's current value, so its text depends on the environment at that moment.
// Secrets show only the name, and URLs go through mask_url.
std::string env_annotation(const OptionSpec& option, const EnvLookup& env) {
  if (option.env.empty()) return "";
  if (option.env_shown == EnvShown::NameOnly) return fmt::format(" [env: {}]", option.env);
  // An unset variable shows as "[env: NAME=]".
  std::string value = utf8::lossy(env(option.env).value_or(""));
  if (option.env_shown == EnvShown::Masked) value = mask_url(value);
  return fmt::format(" [env: {}={}]", option.env, value);
}

}  // namespace

// Built in two passes: the first measures the widest flag column, the second writes one line per
// option in table order.
std::string help_text(std::string_view program, const EnvLookup& env) {
  std::vector<std::string> flags;
  std::size_t width = 0;
  for (const auto& option : kOptions) {
    // Options without a short form get four spaces in place of "-c, " so the long names line up.
    std::string text = option.short_name != 0 ? fmt::format("-{}, ", option.short_name) : "    ";
    text += display_name(option);
    width = std::max(width, text.size());
    flags.push_back(std::move(text));
  }
  std::string out = fmt::format("{}\n\nUsage: {} [OPTIONS]\n\nOptions:\n", kAboutText, program);
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionSpec& option = kOptions[i];
    fmt::format_to(std::back_inserter(out), "  {:<{}}  {}{}", flags[i], width, help_for(option),
                   env_annotation(option, env));
    if (!option.default_value.empty()) fmt::format_to(std::back_inserter(out), " [default: {}]", option.default_value);
    out += '\n';
  }
  return out;
}

EnvLookup process_environment() {
  // Each call looks the variable up anew and copies its value into the returned string.
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

ParseOutcome parse_args(std::span<const std::string> argv, const EnvLookup& env) { return Parser(argv, env).run(); }

// Stops at the first null pointer, so a span that includes argv's terminating null entry is also
// accepted.
std::vector<std::string> argument_list(std::span<char* const> argv) {
  std::vector<std::string> arguments;
  arguments.reserve(argv.size());
  for (char* arg : argv) {
    if (arg == nullptr) break;
    arguments.emplace_back(arg);
  }
  return arguments;
}

// Reads the real process arguments and environment; on a ParseExit it prints the texts and ends
// the process here instead of returning.
Args Args::parse(std::span<char* const> argv) {
  ParseOutcome outcome = parse_args(argument_list(argv), process_environment());
  if (auto* args = std::get_if<Args>(&outcome)) return std::move(*args);
  const auto& exit = std::get<ParseExit>(outcome);
  // The texts go straight to the file descriptors, standard output first, and write failures are
  // ignored. std::_Exit then ends the process without running destructors or atexit handlers.
  terminal::FdOutput out(STDOUT_FILENO);
  terminal::FdOutput err(STDERR_FILENO);
  (void)terminal::write_text(out, exit.out);
  (void)terminal::write_text(err, exit.err);
  // Nothing has started yet: no configuration read, no log, terminal as it was.
  std::_Exit(exit.code);
}

}  // namespace quorvane::cli
