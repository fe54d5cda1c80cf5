// Config::load against the fixture files of tests/fixtures/config: each
// failing file is paired with a .err file holding the expected error chain
// (the context line with {path} for the file's path, then the cause).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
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

// A scratch file, removed at the end of the test.
class ScratchPath {
 public:
  explicit ScratchPath(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("quorvane-" + name + "-" + std::to_string(::getpid()) + ".toml")) {
    std::filesystem::remove(path_);
  }
  ~ScratchPath() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

constexpr std::size_t kMebibyte = 1 << 20;

// A file of `size` bytes that loads: the two sections, then a comment.
void write_sized(const std::filesystem::path& path, std::size_t size) {
  std::string text = "[agent]\n[display]\n#";
  text.resize(size, 'x');
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ConfigLoad, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  ScratchPath fifo("fifo");
  ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
  ScratchPath sparse("sparse");
  std::ofstream(sparse.path()).close();
  std::filesystem::resize_file(sparse.path(), std::uintmax_t{2} << 30);  // 2 GiB of holes
  ScratchPath over("over");
  write_sized(over.path(), kMebibyte + 1);
  struct Case {
    std::string path;
    std::string cause;
  };
  const Case cases[] = {
      {"/dev/zero", "not a regular file"},
      {fifo.path().string(), "not a regular file"},  // no writer: an open that waits would hang
      {sparse.path().string(), "file is too large (over 1 MiB)"},
      {over.path().string(), "file is too large (over 1 MiB)"},
  };
  for (const auto& c : cases) {
    auto loading = std::async(std::launch::async, [&] { return config::Config::load(c.path); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Releases a load stuck in opening the FIFO before failing.
      const int writer = ::open(fifo.path().c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << c.path << " did not answer within 10 s";
    }
    auto loaded = loading.get();
    ASSERT_FALSE(loaded.ok()) << c.path;
    EXPECT_EQ(loaded.error().chain(), (std::vector<std::string>{"Failed to read config: " + c.path, c.cause}));
  }
}

TEST(ConfigLoad, AFileOfOneMebibyteLoads) {
  ScratchPath limit("limit");
  write_sized(limit.path(), kMebibyte);
  auto loaded = config::Config::load(limit.path().string());
  ASSERT_TRUE(loaded.ok()) << loaded.error().report();
  EXPECT_EQ(*loaded, config::Config{});
}

// "k." `count` times.
std::string parts(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "k.";
  return text;
}

struct DepthCase {
  const char* name;
  std::string text;  // its only "z" is the first part too deep
};

void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

const std::string kSections = "[agent]\n[display]\n";

class KeyDepth : public ::testing::TestWithParam<DepthCase> {};

// The TOML reader recurses once per key part: a key nested deeper than
// its own limit for values (256) is refused at its place instead.
TEST_P(KeyDepth, IsRefusedAtThePartPastTheLimit) {
  const std::string& text = GetParam().text;
  const std::size_t z = text.find('z');
  ASSERT_NE(z, std::string::npos);
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(z), '\n') + 1;
  const std::size_t column = z - (text.rfind('\n', z) + 1) + 1;

  auto loaded = config::decode_config_file(text, "mem.toml");
  ASSERT_FALSE(loaded.ok());
  ASSERT_EQ(loaded.error().chain().size(), 2u);
  const std::string& cause = loaded.error().chain()[1];
  EXPECT_EQ(cause.substr(0, cause.find('\n')),
            "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column));
  EXPECT_EQ(cause.substr(cause.rfind('\n') + 1), "exceeded maximum key depth of 256");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KeyDepth,
    ::testing::Values(
        // Under [display], one part deep already.
        DepthCase{"dotted_key_of_forty_thousand_parts", kSections + parts(255) + "z." + parts(39744) + "k = 1\n"},
        DepthCase{"table_header_of_a_hundred_thousand_parts",
                  kSections + "[" + parts(256) + "z." + parts(99742) + "k]\n"},
        DepthCase{"array_of_tables_header", kSections + "[[" + parts(256) + "z]]\n"},
        DepthCase{"quoted_parts", kSections + "\"k\"." + parts(253) + "'k'.z = 1\n"},
        DepthCase{"header_and_dotted_key_add_up", kSections + "[" + parts(199) + "k]\n" + parts(56) + "z = 1\n"},
        DepthCase{"inline_table_keys_add_up",
                  kSections + "x = { " + parts(99) + "k = { " + parts(99) + "k = { " + parts(54) + "z = 1 } } }\n"},
        DepthCase{"arrays_add_nothing", kSections + "x = [[[ { " + parts(254) + "z = 1 } ],\n 2 ]]\n"},
        DepthCase{"after_strings_and_comments",
                  kSections + "a = \"[k.k\" # k.k.k\nb = \"\"\"\n[k.k]\"\"\"\nc = '''x'''\n" + parts(255) + "z = 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigLoad, KeysUpToTheDepthLimitAndDotsInTextsLoad) {
  const std::string many = parts(2000);
  const std::string texts[] = {
      parts(255) + "k = 1\n" + kSections,  // 256 parts at the root
      "[" + parts(255) + "k]\n" + kSections,
      kSections + "x = { " + parts(126) + "k = { " + parts(126) + "k = 1 } }\n",  // 2 + 127 + 127
      kSections + "a = \"" + many + "\"\nb = '''\n[" + many + "k]\n'''\n# " + many + "\n\"" + many + "\" = 1\n",
  };
  for (const std::string& text : texts) {
    auto loaded = config::decode_config_file(text, "mem.toml");
    EXPECT_TRUE(loaded.ok()) << text.substr(0, 80) << "\n" << (loaded.ok() ? "" : loaded.error().report());
  }
}

TEST(ConfigLoad, ASyntaxErrorBeforeADeepKeyIsReportedFirst) {
  auto loaded = config::decode_config_file(kSections + "x = [1,,2]\n" + parts(300) + "k = 1\n", "mem.toml");
  ASSERT_FALSE(loaded.ok());
  const std::string& cause = loaded.error().chain()[1];
  EXPECT_EQ(cause.rfind("TOML parse error at line 3, column ", 0), 0u) << cause;
  EXPECT_EQ(cause.find("key depth"), std::string::npos) << cause;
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
