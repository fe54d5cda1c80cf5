#include "src/cli/args.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvane::cli {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

cli::ParseOutcome parse(std::vector<std::string> argv, const Env& env = {}) {
  cli::EnvLookup lookup = [&env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  return cli::parse_args(argv, lookup);
}

std::vector<std::string> cmd(std::initializer_list<std::string> args) {
  std::vector<std::string> argv{"/usr/local/bin/quorvane"};
  argv.insert(argv.end(), args);
  return argv;
}

Args parsed(std::vector<std::string> argv, const Env& env = {}) {
  auto outcome = parse(std::move(argv), env);
  if (auto* exit = std::get_if<cli::ParseExit>(&outcome)) {
    ADD_FAILURE() << "parse failed: " << exit->err;
    return {};
  }
  return std::get<Args>(outcome);
}

TEST(Args, DefaultsWithNothingGiven) {
  const Args args = parsed(cmd({}));
  EXPECT_EQ(args.config, "quorvane.toml");
  EXPECT_EQ(args.protocol, "ws");
  EXPECT_EQ(args.quic_url, "quic://alerts.palvorine.example:4433");
  EXPECT_FALSE(args.rabbitmq_url || args.websocket_url || args.api_key || args.tier || args.lines);
  EXPECT_FALSE(args.standard);
}

struct ValueCase {
  std::vector<std::string> argv;
  Env env;
  Args expected;
};

Args with(void (*edit)(Args&)) {
  Args args;
  edit(args);
  return args;
}

TEST(Args, ValuesFromCommandLineAndEnvironment) {
  const std::vector<ValueCase> cases = {
      {cmd({"--config", "a.toml"}), {{"PALVORINE_CONFIG", "env.toml"}}, with([](Args& a) { a.config = "a.toml"; })},
      {cmd({}), {{"PALVORINE_CONFIG", "env.toml"}}, with([](Args& a) { a.config = "env.toml"; })},
      {cmd({"-cjoined.toml"}), {}, with([](Args& a) { a.config = "joined.toml"; })},
      {cmd({"--config=x=y"}), {}, with([](Args& a) { a.config = "x=y"; })},
      {cmd({"--rabbitmq-url", "amqp://cli"}), {{"RABBITMQ_URL", "amqp://env"}}, with([](Args& a) {
         a.rabbitmq_url = "amqp://cli";
       })},
      {cmd({}), {{"RABBITMQ_URL", "amqp://env"}}, with([](Args& a) { a.rabbitmq_url = "amqp://env"; })},
      {cmd({}), {{"WEBSOCKET_URL", "ws://env"}, {"API_KEY", "k"}}, with([](Args& a) {
         a.websocket_url = "ws://env", a.api_key = "k";
       })},
      {cmd({"--api-key="}), {{"API_KEY", "k"}}, with([](Args& a) { a.api_key = ""; })},
      {cmd({}), {{"API_KEY", ""}}, with([](Args& a) { a.api_key = ""; })},
      {cmd({}), {{"PROTOCOL", "quic"}, {"QUIC_URL", "quic://h:1"}}, with([](Args& a) {
         a.protocol = "quic", a.quic_url = "quic://h:1";
       })},
      {cmd({"--protocol", "QUIC", "--tier", "x"}), {{"PROTOCOL", "quic"}}, with([](Args& a) {
         a.protocol = "QUIC", a.tier = "x";
       })},
      {cmd({"--protocol", "", "-t", ""}), {}, with([](Args& a) { a.protocol = "", a.tier = ""; })},
      {cmd({"--lines", "+7"}), {}, with([](Args& a) { a.lines = 7; })},
      {cmd({"-n", "0"}), {}, with([](Args& a) { a.lines = 0; })},
      {cmd({"-n007"}), {}, with([](Args& a) { a.lines = 7; })},
      {cmd({"--lines=18446744073709551615"}), {}, with([](Args& a) { a.lines = 18446744073709551615u; })},
      {cmd({"--standard", "-tB"}), {}, with([](Args& a) { a.standard = true, a.tier = "B"; })},
      // The next argument is the value, whatever it looks like.
      {cmd({"--config", "--standard"}), {}, with([](Args& a) { a.config = "--standard"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_EQ(parsed(c.argv, c.env), c.expected);
  }
}

constexpr std::string_view kUsageTail = "\n\nUsage: quorvane [OPTIONS]\n\nFor more information, try '--help'.\n";

struct ErrorCase {
  std::vector<std::string> argv;
  Env env;
  std::string message;  // after "error: ", before the usage
};

TEST(Args, ErrorsExitTwoWithTheUsage) {
  const std::vector<ErrorCase> cases = {
      {cmd({"--lines=-1"}), {}, "invalid value '-1' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"--lines", "-1"}), {}, "invalid value '-1' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"--lines", "7 "}), {}, "invalid value '7 ' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"--lines", "1_000"}), {}, "invalid value '1_000' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"--lines", " 7"}), {}, "invalid value ' 7' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"-n", "+"}), {}, "invalid value '+' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"-n", "-"}), {}, "invalid value '-' for '--lines <LINES>': invalid digit found in string"},
      {cmd({"--lines="}), {}, "invalid value '' for '--lines <LINES>': cannot parse integer from empty string"},
      {cmd({"--lines", "18446744073709551616"}),
       {},
       "invalid value '18446744073709551616' for '--lines <LINES>': number too large to fit in target type"},
      {cmd({"--config", "a", "--config", "b"}), {}, "the argument '--config <CONFIG>' cannot be used multiple times"},
      {cmd({"-c", "a", "--config=b"}), {}, "the argument '--config <CONFIG>' cannot be used multiple times"},
      {cmd({"--standard", "--standard"}), {}, "the argument '--standard' cannot be used multiple times"},
      {cmd({"--standard=yes"}), {}, "unexpected value 'yes' for '--standard' found; no more were expected"},
      {cmd({"stray"}), {}, "unexpected argument 'stray' found"},
      {cmd({"-x"}), {}, "unexpected argument '-x' found"},
      {cmd({"--"}), {}, "unexpected argument '--' found"},
      {cmd({"--confg", "x"}),
       {},
       "unexpected argument '--confg' found\n\n  tip: a similar argument exists: '--config'"},
      {cmd({"--standrd"}),
       {},
       "unexpected argument '--standrd' found\n\n  tip: a similar argument exists: '--standard'"},
      {cmd({"--zzzz"}), {}, "unexpected argument '--zzzz' found"},
      {cmd({"--tier"}), {}, "a value is required for '--tier <TIER>' but none was supplied"},
      {cmd({"--config", "a", "-c"}), {}, "the argument '--config <CONFIG>' cannot be used multiple times"},
      {cmd({"--api-key", "\xff"}), {}, "invalid UTF-8 was detected in one or more arguments"},
      {cmd({}), {{"WEBSOCKET_URL", "ws://\xc3"}}, "invalid UTF-8 was detected in one or more arguments"},
      {cmd({"\xff"}), {}, "unexpected argument '\xEF\xBF\xBD' found"},
      // The first error wins, reading left to right.
      {cmd({"--bogus", "--help"}), {}, "unexpected argument '--bogus' found"},
      {cmd({"--lines", "x", "--config"}), {}, "invalid value 'x' for '--lines <LINES>': invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    auto outcome = parse(c.argv, c.env);
    ASSERT_TRUE(std::holds_alternative<cli::ParseExit>(outcome));
    const auto& exit = std::get<cli::ParseExit>(outcome);
    EXPECT_EQ(exit.code, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err, "error: " + c.message + std::string(kUsageTail));
  }
}

TEST(Args, HelpAndVersion) {
  const auto help = std::get<cli::ParseExit>(parse(cmd({"-h"})));
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out, std::get<cli::ParseExit>(parse(cmd({"--help"}))).out);
  // Help wins over what follows it.
  EXPECT_EQ(help.out, std::get<cli::ParseExit>(parse(cmd({"--help", "--bogus"}))).out);

  for (const auto& argv : {cmd({"-V"}), cmd({"--version"}), std::vector<std::string>{"./renamed", "-V"}}) {
    const auto version = std::get<cli::ParseExit>(parse(argv));
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "quorvane 0.9.345 (54737579-dirty)\n");
    EXPECT_EQ(version.err, "");
  }
}

TEST(Args, HelpContent) {
  const std::string help = std::get<cli::ParseExit>(parse(cmd({"--help"}))).out;
  EXPECT_EQ(help.rfind("Quorvane - Real-time terminal display of trading alerts\n\nUsage: quorvane [OPTIONS]\n\n"
                       "Options:\n",
                       0),
            0u);
  // Declaration order, then help and version.
  std::size_t at = 0;
  for (std::string_view entry :
       {"-c, --config <CONFIG>", "--rabbitmq-url <RABBITMQ_URL>", "--websocket-url <WEBSOCKET_URL>",
        "--api-key <API_KEY>", "--protocol <PROTOCOL>", "--quic-url <QUIC_URL>", "-t, --tier <TIER>",
        "-n, --lines <LINES>", "--standard", "-h, --help", "-V, --version"}) {
    const std::size_t found = help.find(entry, at);
    ASSERT_NE(found, std::string::npos) << entry;
    at = found;
  }
  for (std::string_view text :
       {"Path to configuration file [env: PALVORINE_CONFIG=] [default: quorvane.toml]",
        "RabbitMQ URL (overrides config file) [env: RABBITMQ_URL]\n",
        "WebSocket URL (overrides RabbitMQ connection) e.g., wss://alerts.palvorine.example/api/ws/alerts "
        "[env: WEBSOCKET_URL=]\n",
        "API key for authentication [env: API_KEY]\n",
        "Transport protocol: ws (default) or quic [env: PROTOCOL=] [default: ws]\n",
        "QUIC URL (used when --protocol quic) [env: QUIC_URL=] [default: quic://alerts.palvorine.example:4433]\n",
        "Minimum quality tier to display (A, B, or C)\n", "Number of alert lines to display\n",
        "Use standard display mode (2 lines per alert with company info)\n", "Print help\n", "Print version\n"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
}

TEST(Args, HelpShowsNoSecret) {
  const Env env = {{"API_KEY", "s3cret"},
                   {"RABBITMQ_URL", "amqp://user:hunter2@broker/"},
                   {"WEBSOCKET_URL", "wss://h/ws?api_key=typedkey&x=1"},
                   {"QUIC_URL", "quic://u:pw@h:1"},
                   {"PALVORINE_CONFIG", "/etc/q.toml"}};
  const std::string help = std::get<cli::ParseExit>(parse(cmd({"-h"}), env)).out;
  for (std::string_view secret : {"s3cret", "hunter2", "typedkey", ":pw@"}) {
    EXPECT_EQ(help.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(help.find("[env: PALVORINE_CONFIG=/etc/q.toml]"), std::string::npos);
  EXPECT_NE(help.find("[env: WEBSOCKET_URL=wss://h/ws?api_key=***&x=1]"), std::string::npos);
  EXPECT_NE(help.find("[env: QUIC_URL=quic://u:***@h:1]"), std::string::npos);
}

// A key in the URL's query under any spelling of its name, and whatever a
// fragment holds, stay out of the help.
TEST(Args, HelpMasksTheKeyInAUrlWhateverItsSpelling) {
  struct Case {
    const char* variable;
    std::string url;
    std::string annotation;
  };
  const Case cases[] = {
      {"WEBSOCKET_URL", "wss://h/ws?API_KEY=typedkey", "[env: WEBSOCKET_URL=wss://h/ws?API_KEY=***]"},
      {"WEBSOCKET_URL", "wss://h/ws?x=1&Api_Key=typedkey", "[env: WEBSOCKET_URL=wss://h/ws?x=1&Api_Key=***]"},
      {"WEBSOCKET_URL", "wss://h/ws?api%5Fkey=typedkey", "[env: WEBSOCKET_URL=wss://h/ws?api%5Fkey=***]"},
      {"WEBSOCKET_URL", "wss://h/ws#api_key=typedkey", "[env: WEBSOCKET_URL=wss://h/ws#***]"},
      {"WEBSOCKET_URL", "wss://h/ws?v=2#typedkey", "[env: WEBSOCKET_URL=wss://h/ws?v=2#***]"},
      {"QUIC_URL", "quic://h:4433#typedkey", "[env: QUIC_URL=quic://h:4433#***]"},
  };
  for (const auto& c : cases) {
    const std::string help = std::get<cli::ParseExit>(parse(cmd({"--help"}), {{c.variable, c.url}})).out;
    EXPECT_EQ(help.find("typedkey"), std::string::npos) << c.url;
    EXPECT_NE(help.find(c.annotation), std::string::npos) << c.url << "\n" << help;
  }
}

TEST(Args, UsageNamesTheProgramAsInvoked) {
  const auto named = [](std::vector<std::string> argv) {
    argv.push_back("--bogus");
    const std::string err = std::get<cli::ParseExit>(parse(argv)).err;
    const std::size_t start = err.find("Usage: ") + 7;
    return err.substr(start, err.find(' ', start) - start);
  };
  EXPECT_EQ(named({"/opt/bin/qv"}), "qv");
  EXPECT_EQ(named({"qv"}), "qv");
  EXPECT_EQ(named({""}), "quorvane");
  EXPECT_EQ(named({"/opt/bin/"}), "bin");
}

}  // namespace
}  // namespace quorvane::cli
