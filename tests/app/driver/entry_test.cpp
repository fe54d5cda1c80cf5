// The program as a process: exit codes and which stream gets what.
#include <gtest/gtest.h>

#include "tests/support/process.hpp"

namespace quorvane::driver {
namespace {

using testing::run_process;

// -h and --help print the same usage on standard output and exit 0; -V run under a renamed argv[0]
// prints the fixed name line, so the name shown does not come from argv[0].
TEST(Entry, HelpAndVersionGoToStandardOutput) {
  const auto short_help = run_process(QUORVANE_BINARY, {"-h"});
  const auto long_help = run_process(QUORVANE_BINARY, {"--help"});
  EXPECT_EQ(short_help.exit_code, 0);
  EXPECT_EQ(short_help.err, "");
  EXPECT_EQ(short_help.out, long_help.out);
  EXPECT_NE(short_help.out.find("Usage: quorvane [OPTIONS]"), std::string::npos);

  testing::ProcessOptions renamed;
  renamed.argv0 = "/somewhere/else/qv-renamed";
  const auto version = run_process(QUORVANE_BINARY, {"-V"}, renamed);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "quorvane 0.9.345 (54737579-dirty)\n");
  EXPECT_EQ(version.err, "");
}

// The bad --lines value alone decides the result: exit code 2, nothing on standard output, and
// only the error and a short usage on the error stream, with no mention of the missing config
// file.
TEST(Entry, InvalidOptionExitsTwoBeforeAnythingElse) {
  const auto result = run_process(QUORVANE_BINARY, {"--lines=-1", "--config", "/nonexistent/q.toml"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "error: invalid value '-1' for '--lines <LINES>': invalid digit found in string\n\n"
            "Usage: quorvane [OPTIONS]\n\nFor more information, try '--help'.\n");
}

// Values of API_KEY and RABBITMQ_URL set in the environment must not appear anywhere in the help
// text.
TEST(Entry, HelpNeverShowsTheApiKey) {
  testing::ProcessOptions options;
  options.env = {{"API_KEY", "s3cret"}, {"RABBITMQ_URL", "amqp://u:pw-secret@h/"}};
  const auto result = run_process(QUORVANE_BINARY, {"--help"}, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.find("s3cret"), std::string::npos);
  EXPECT_EQ(result.out.find("pw-secret"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::driver
