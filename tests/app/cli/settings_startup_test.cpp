// The program's start-up up to the log set-up, run as a process: a bad
// configuration or an out-of-bounds setting is reported on standard error
// with exit code 1, before anything else happens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::cli {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QUORVANE_FIXTURES) / "config";

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with `args` and an empty environment.
ProgramRun run_program(const std::vector<std::string>& args) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("quorvane-startup-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::string out_path = (dir / "out").string();
  const std::string err_path = (dir / "err").string();

  std::vector<std::string> argv_text = {QUORVANE_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  std::filesystem::remove_all(dir);
  return run;
}

TEST(Startup, EmptyConfigIsReportedFramed) {
  const std::string path = (kFixtures / "empty.toml").string();
  const ProgramRun run = run_program({"-c", path});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: Failed to load config from " + path +
                         "\n"
                         "\n"
                         "Caused by:\n"
                         "    0: Failed to parse config: " +
                         path +
                         "\n"
                         "    1: TOML parse error at line 1, column 1\n"
                         "         |\n"
                         "       1 | \n"
                         "         | ^\n"
                         "       missing field `agent`\n");
}

// The cause is framed under its span of the source line, which is quoted
// as written (a tab as a tab).
TEST(Startup, TheCauseIsFramedUnderTheSourceLineAsWritten) {
  struct Case {
    const char* file;
    std::string frame;
  };
  const Case cases[] = {
      {"prefetch_65536.toml",
       "    1: TOML parse error at line 4, column 18\n"
       "         |\n"
       "       4 | prefetch_count = 65536\n"
       "         |                  ^^^^^\n"
       "       invalid value: integer `65536`, expected u16\n"},
      {"display_mode_tab.toml",
       "    1: TOML parse error at line 3, column 16\n"
       "         |\n"
       "       3 | display_mode =\t\"Compact\"\n"
       "         |                ^^^^^^^^^\n"
       "       unknown variant `Compact`, expected `compact` or `standard`\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = run_program({"--config", (kFixtures / c.file).string()});
    EXPECT_EQ(run.exit_code, 1) << c.file;
    EXPECT_NE(run.err.find(c.frame), std::string::npos) << c.file << ":\n" << run.err;
  }
}

TEST(Startup, MissingFileNamesThePathAsGiven) {
  const ProgramRun run = run_program({"-c", "no-such-quorvane.toml"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Error: Failed to load config from no-such-quorvane.toml\n\nCaused by:\n"
            "    0: Failed to read config: no-such-quorvane.toml\n"
            "    1: No such file or directory\n");
}

TEST(Startup, LinesOptionOutOfBoundsStopsBeforeTheBanner) {
  const ProgramRun run = run_program({"-c", (kFixtures / "minimal.toml").string(), "--lines", "5000"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error: display_lines must be at most 1000 (got 5000)\n");
}

}  // namespace
}  // namespace quorvane::cli
