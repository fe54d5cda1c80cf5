// Config::load against the fixture files of tests/fixtures/config: each
// failing file is paired with a .err file holding the expected error chain
// (the context line with {path} for the file's path, then the cause).
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tools/quorvane-core/src/config/config.hpp"
#include "tools/quorvane-core/src/config/config_load.hpp"

namespace quorvane::config {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(QUORVANE_FIXTURES) / "config";

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

config::Config load_ok(const std::string& name) {
  const std::string path = (kFolder / name).string();
  auto loaded = config::Config::load(path);
  EXPECT_TRUE(loaded.ok()) << name << ":\n" << (loaded.ok() ? "" : loaded.error().report());
  return loaded.ok() ? *loaded : config::Config{};
}

TEST(ConfigLoad, EveryFailingFixtureGivesItsExpectedChain) {
  std::size_t checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
    if (entry.path().extension() != ".err") continue;
    std::filesystem::path toml = entry.path();
    toml.replace_extension(".toml");
    const std::string path = toml.string();

    std::string expected = read_text(entry.path());
    ASSERT_FALSE(expected.empty());
    if (expected.back() == '\n') expected.pop_back();
    const std::size_t placeholder = expected.find("{path}");
    ASSERT_NE(placeholder, std::string::npos) << entry.path();
    expected.replace(placeholder, 6, path);
    const std::size_t newline = expected.find('\n');

    auto loaded = config::Config::load(path);
    ASSERT_FALSE(loaded.ok()) << path;
    const auto& chain = loaded.error().chain();
    ASSERT_EQ(chain.size(), 2u) << path;
    EXPECT_EQ(chain[0], expected.substr(0, newline)) << path;
    EXPECT_EQ(chain[1], expected.substr(newline + 1)) << path;
    ++checked;
  }
  EXPECT_GE(checked, 40u);
}

config::Config defaults() { return config::Config{}; }

struct LoadCase {
  std::string file;
  std::function<void(config::Config&)> expect;  // applied to a default Config
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.file; }

std::string case_name(const ::testing::TestParamInfo<LoadCase>& info) {
  return info.param.file.substr(0, info.param.file.find('.'));
}

class ConfigLoads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ConfigLoads, GivesTheExpectedValues) {
  config::Config expected = defaults();
  GetParam().expect(expected);
  EXPECT_EQ(load_ok(GetParam().file), expected) << GetParam().file;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ConfigLoads,
    ::testing::Values(
        // A missing [rabbitmq] takes the per-key defaults, like an empty one.
        LoadCase{"minimal.toml", [](config::Config&) {}}, LoadCase{"minimal_rabbitmq.toml", [](config::Config&) {}},
        LoadCase{"full.toml",
                 [](config::Config& c) {
                   c.agent = {"desk-7", "debug"};
                   c.connection = {"wss://alerts.example/api/ws/alerts", "quic://alerts.example:4433", "quic", "k3y"};
                   c.rabbitmq = {"amqp://trader:secret@broker:5672/%2f", "desk.alerts", 65535};
                   c.display = {250, "B", false, 0, 12, config::DisplayMode::Compact, true};
                 }},
        LoadCase{"bom.toml", [](config::Config& c) { c.agent.id = "bom"; }},
        LoadCase{"min_tier_lower.toml", [](config::Config& c) { c.display.min_tier = "b"; }},
        LoadCase{"websocket_url_empty.toml", [](config::Config& c) { c.connection.websocket_url = ""; }},
        LoadCase{"unknown_keys.toml",
                 [](config::Config& c) {
                   c.display.max_alerts = 20;
                   c.display.min_tier = "A";
                 }},
        LoadCase{"display_array.toml",
                 [](config::Config& c) {
                   c.display.max_alerts = 50;
                   c.display.min_tier = "B";
                 }},
        LoadCase{"display_empty_array.toml", [](config::Config&) {}},
        LoadCase{"display_array_full.toml",
                 [](config::Config& c) { c.display = {5, "A", false, 250, 2, config::DisplayMode::Compact, true}; }},
        LoadCase{"display_array_mode_table.toml",
                 [](config::Config& c) { c.display = {5, "A", false, 250, 2, config::DisplayMode::Compact, false}; }},
        // Date, time and date-time sections read as tables without a known key.
        LoadCase{"sections_datetime.toml", [](config::Config&) {}},
        LoadCase{"display_mode_inline_standard.toml", [](config::Config&) {}},
        LoadCase{"display_mode_inline_compact_array.toml",
                 [](config::Config& c) { c.display.display_mode = config::DisplayMode::Compact; }},
        LoadCase{"display_mode_subtable.toml",
                 [](config::Config& c) {
                   c.display.max_alerts = 9;
                   c.display.display_mode = config::DisplayMode::Compact;
                 }},
        LoadCase{"dotted_keys.toml",
                 [](config::Config& c) {
                   c.agent.id = "dotted";
                   c.display.max_alerts = 16;
                   c.display.display_lines = 15;
                 }},
        LoadCase{"largest_integers.toml",
                 [](config::Config& c) {
                   c.display.max_alerts = 9223372036854775807u;
                   c.display.update_interval_ms = 9223372036854775807u;
                   c.display.display_lines = 0;
                 }}),
    case_name);

TEST(ConfigLoad, ReadFailuresCarryTheOsError) {
  struct Case {
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {kFolder.string(), "Is a directory"},
      {(kFolder / "no_such_file.toml").string(), "No such file or directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto loaded = config::Config::load(c.path);
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_EQ(loaded.error().chain(), (std::vector<std::string>{"Failed to read config: " + c.path, c.cause}));
  }
}

TEST(ConfigLoad, UnreadableFileIsAReadFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto path = std::filesystem::temp_directory_path() / ("quorvane-unreadable-" + std::to_string(::getpid()));
  std::ofstream(path) << "[agent]\n[display]\n";
  std::filesystem::permissions(path, std::filesystem::perms::none);
  auto loaded = config::Config::load(path.string());
  std::filesystem::remove(path);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().chain(),
            (std::vector<std::string>{"Failed to read config: " + path.string(), "Permission denied"}));
}

TEST(ConfigLoad, DecodesBytesLikeTheFile) {
  // A byte-order mark is skipped only at the very start.
  auto loaded = config::decode_config_file("\xEF\xBB\xBF[agent]\n[display]\n", "mem.toml");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, config::Config{});

  auto inner = config::decode_config_file("[agent]\n\xEF\xBB\xBF[display]\n", "mem.toml");
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error().message(), "Failed to parse config: mem.toml");

  // NUL is valid UTF-8 but not TOML.
  auto nul = config::decode_config_file(std::string_view("[agent]\0", 8), "mem.toml");
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().message(), "Failed to parse config: mem.toml");
}

}  // namespace
}  // namespace quorvane::config
