// The effective settings from (command line, environment, file).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/cli/args.hpp"
#include "src/cli/settings.hpp"
#include "tools/quorvane-core/src/config/config_load.hpp"

namespace quorvane::cli {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

Args parse(std::vector<std::string> argv, const Env& env) {
  argv.insert(argv.begin(), "quorvane");
  cli::EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  auto outcome = cli::parse_args(argv, lookup);
  EXPECT_TRUE(std::holds_alternative<Args>(outcome));
  return std::holds_alternative<Args>(outcome) ? std::get<Args>(outcome) : Args{};
}

config::Config decode(const std::string& body) {
  auto loaded = config::decode_config_file("[agent]\n" + body, "settings.toml");
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().report());
  return loaded.ok() ? *loaded : config::Config{};
}

struct Expected {
  std::string rabbitmq_url;
  std::string min_tier;
  std::size_t display_lines;
  config::DisplayMode display_mode;
  cli::EffectiveConnection connection;
};

struct SettingsCase {
  std::string name;
  std::vector<std::string> argv;
  Env env;
  std::string file;  // after "[agent]"
  Expected expected;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

const std::string kQuic = cli::default_quic_url();
const std::string kDisplay = "[display]\n";
constexpr auto kStandard = config::DisplayMode::Standard;
constexpr auto kCompact = config::DisplayMode::Compact;

class Settings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, MergeAndResolve) {
  const SettingsCase& c = GetParam();
  const Args args = parse(c.argv, c.env);
  config::Config config = decode(c.file);
  const config::ConnectionConfig file_connection = config.connection;

  cli::merge_options(args, config);
  const cli::EffectiveConnection connection = cli::resolve_connection(args, config);

  EXPECT_EQ(config.rabbitmq.url, c.expected.rabbitmq_url);
  EXPECT_EQ(config.display.min_tier, c.expected.min_tier);
  EXPECT_EQ(config.display.display_lines, c.expected.display_lines);
  EXPECT_EQ(config.display.display_mode, c.expected.display_mode);
  EXPECT_EQ(connection.websocket_url, c.expected.connection.websocket_url);
  EXPECT_EQ(connection.api_key, c.expected.connection.api_key);
  EXPECT_EQ(connection.protocol, c.expected.connection.protocol);
  EXPECT_EQ(connection.quic_url, c.expected.connection.quic_url);
  // The file's [connection] values are copied, not taken.
  EXPECT_EQ(config.connection, file_connection);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(
        SettingsCase{
            "nothing_given", {}, {}, kDisplay, {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"rabbitmq_option_beats_file",
                     {"--rabbitmq-url", "amqp://option/"},
                     {},
                     "[rabbitmq]\nurl = \"amqp://file/\"\n" + kDisplay,
                     {"amqp://option/", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"rabbitmq_environment_beats_file",
                     {},
                     {{"RABBITMQ_URL", "amqp://env/"}},
                     "[rabbitmq]\nurl = \"amqp://file/\"\n" + kDisplay,
                     {"amqp://env/", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"empty_rabbitmq_option_still_replaces",
                     {"--rabbitmq-url="},
                     {},
                     "[rabbitmq]\nurl = \"amqp://file/\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"tier_and_lines_options_beat_file",
                     {"--tier", "b", "-n", "7"},
                     {},
                     "[display]\nmin_tier = \"A\"\ndisplay_lines = 3\n",
                     {"", "b", 7, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"file_compact_without_flag",
                     {},
                     {},
                     "[display]\ndisplay_mode = \"compact\"\n",
                     {"", "C", 3, kCompact, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"file_compact_with_flag",
                     {"--standard"},
                     {},
                     "[display]\ndisplay_mode = \"compact\"\n",
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"file_protocol_beats_option",
                     {"--protocol", "quic"},
                     {},
                     "[connection]\nprotocol = \"ws\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", kQuic}}},
        SettingsCase{"protocol_option_without_file_key",
                     {"--protocol", "quic"},
                     {},
                     kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "quic", kQuic}}},
        SettingsCase{"protocol_from_environment",
                     {},
                     {{"PROTOCOL", "quic"}},
                     kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "quic", kQuic}}},
        SettingsCase{"empty_file_protocol_wins",
                     {"--protocol", "quic"},
                     {},
                     "[connection]\nprotocol = \"\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "", kQuic}}},
        SettingsCase{"file_quic_url_beats_option_and_environment",
                     {"--quic-url", "quic://option:1"},
                     {{"QUIC_URL", "quic://env:2"}},
                     "[connection]\nquic_url = \"quic://file:3\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", "quic://file:3"}}},
        SettingsCase{"quic_url_from_environment",
                     {},
                     {{"QUIC_URL", "quic://env:2"}},
                     kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, std::nullopt, "ws", "quic://env:2"}}},
        SettingsCase{"websocket_option_beats_file",
                     {"--websocket-url", "wss://option/ws"},
                     {},
                     "[connection]\nwebsocket_url = \"wss://file/ws\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {"wss://option/ws", std::nullopt, "ws", kQuic}}},
        SettingsCase{"empty_websocket_option_is_present",
                     {"--websocket-url="},
                     {},
                     "[connection]\nwebsocket_url = \"wss://file/ws\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {"", std::nullopt, "ws", kQuic}}},
        SettingsCase{"file_websocket_url_and_key",
                     {},
                     {},
                     "[connection]\nwebsocket_url = \"wss://file/ws\"\napi_key = \"filekey\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {"wss://file/ws?api_key=filekey", "filekey", "ws", kQuic}}},
        SettingsCase{"key_option_beats_file_key",
                     {"--api-key", "opt"},
                     {{"WEBSOCKET_URL", "wss://env/ws"}},
                     "[connection]\napi_key = \"filekey\"\n" + kDisplay,
                     {"", "C", 3, kStandard, {"wss://env/ws?api_key=opt", "opt", "ws", kQuic}}},
        SettingsCase{"key_appended_to_query",
                     {"--websocket-url", "wss://h/ws?v=2", "--api-key", "k"},
                     {},
                     kDisplay,
                     {"", "C", 3, kStandard, {"wss://h/ws?v=2&api_key=k", "k", "ws", kQuic}}},
        SettingsCase{"key_after_trailing_question_mark",
                     {"--websocket-url", "wss://h/ws?", "--api-key", "k"},
                     {},
                     kDisplay,
                     {"", "C", 3, kStandard, {"wss://h/ws?&api_key=k", "k", "ws", kQuic}}},
        SettingsCase{"empty_key_leaves_url",
                     {"--websocket-url", "wss://h/ws", "--api-key="},
                     {},
                     kDisplay,
                     {"", "C", 3, kStandard, {"wss://h/ws", "", "ws", kQuic}}},
        SettingsCase{"key_without_websocket_url",
                     {"--api-key", "k"},
                     {},
                     kDisplay,
                     {"", "C", 3, kStandard, {std::nullopt, "k", "ws", kQuic}}},
        SettingsCase{"key_percent_encoded",
                     {"--websocket-url", "wss://h/ws", "--api-key", "a b&c=d/ä~-._Z9"},
                     {},
                     kDisplay,
                     {"",
                      "C",
                      3,
                      kStandard,
                      {"wss://h/ws?api_key=a%20b%26c%3Dd%2F%C3%A4~-._Z9", "a b&c=d/ä~-._Z9", "ws", kQuic}}}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return info.param.name; });

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(cli::percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(cli::percent_encode(" &=?#%+/"), "%20%26%3D%3F%23%25%2B%2F");
  EXPECT_EQ(cli::percent_encode(std::string("\x00\xff", 2)), "%00%FF");
  EXPECT_EQ(cli::percent_encode(""), "");
}

TEST(ParseMinTier, UpperCasesAndFallsBackToC) {
  const std::pair<std::string, QualityTier> cases[] = {
      {"A", QualityTier::A},  {"a", QualityTier::A},  {"B", QualityTier::B}, {"b", QualityTier::B},
      {"C", QualityTier::C},  {"c", QualityTier::C},  {"", QualityTier::C},  {"AB", QualityTier::C},
      {" A", QualityTier::C}, {"A ", QualityTier::C}, {"X", QualityTier::C}, {"1", QualityTier::C},
  };
  for (const auto& [text, tier] : cases) {
    config::Config config;
    config.display.min_tier = text;
    EXPECT_EQ(cli::parse_min_tier(config), tier) << '"' << text << '"';
  }
}

TEST(CheckBounds, RefusesWhatCannotBeShown) {
  struct Case {
    std::size_t max_alerts;
    std::uint64_t update_interval_ms;
    std::size_t display_lines;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {1000, 500, 3, ""},
      {100000, 1, 1000, ""},
      {0, 1, 0, ""},
      {100001, 500, 3, "max_alerts must be at most 100000 (got 100001)"},
      {9223372036854775807u, 500, 3, "max_alerts must be at most 100000 (got 9223372036854775807)"},
      {1000, 0, 3, "update_interval_ms must be at least 1 (got 0)"},
      {1000, 500, 1001, "display_lines must be at most 1000 (got 1001)"},
      {1000, 500, 18446744073709551615u, "display_lines must be at most 1000 (got 18446744073709551615)"},
  };
  for (const auto& c : cases) {
    config::Config config;
    config.display.max_alerts = c.max_alerts;
    config.display.update_interval_ms = c.update_interval_ms;
    config.display.display_lines = c.display_lines;
    auto checked = cli::check_bounds(config);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().report();
    } else {
      ASSERT_FALSE(checked.ok()) << c.error;
      EXPECT_EQ(checked.error().report(), c.error);
    }
  }
}

TEST(CheckBounds, CoversTheLinesOption) {
  config::Config config = decode(kDisplay);
  cli::merge_options(parse({"--lines", "5000"}, {}), config);
  auto checked = cli::check_bounds(config);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().report(), "display_lines must be at most 1000 (got 5000)");
}

TEST(UpdateInterval, SaturatesInsteadOfWrapping) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const std::uint64_t largest_exact = 9223372036854;  // ms that still fit in nanoseconds
  const std::pair<std::uint64_t, nanoseconds> cases[] = {
      {1, milliseconds(1)},
      {500, milliseconds(500)},
      {largest_exact, milliseconds(largest_exact)},
      {largest_exact + 1, nanoseconds::max()},
      {9223372036854775807u, nanoseconds::max()},
      {18446744073709551615u, nanoseconds::max()},
  };
  for (const auto& [ms, expected] : cases) {
    config::Config config;
    config.display.update_interval_ms = ms;
    EXPECT_EQ(cli::update_interval(config), expected) << ms;
    EXPECT_GT(cli::update_interval(config).count(), 0) << ms;
  }
}

}  // namespace
}  // namespace quorvane::cli
