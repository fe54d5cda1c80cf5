// The table on a real terminal: a small program draws a known table in a
// detached tmux pane of fixed size, and the pane's text must show the
// frame aligned, 102 columns wide, where the legend left room for it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "src/display/text_width.hpp"
#include "src/version.hpp"
#include "tests/support/tmux_pane.hpp"

namespace quorvane::display {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // tmux leaves trailing blanks out of a captured line.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string expected_footer() {
  const std::string status = " 12:34:56 - 4 alerts (standard) - v" + std::string(kVersionText) + " - q ";
  const std::size_t pad = status.size() < 100 ? 100 - status.size() : 0;
  std::string line = "└";
  for (std::size_t i = 0; i < pad / 2; ++i) line += "─";
  line += status;
  for (std::size_t i = 0; i < pad - pad / 2; ++i) line += "─";
  return line + "┘";
}

TEST(DisplayScreen, TmuxPaneShowsAlignedFrame) {
  QUORVANE_SKIP_WITHOUT_TMUX();
  // A private tmux server, gone with its socket when the test ends however
  // it ends.
  testing::TmuxServer tmux(std::filesystem::temp_directory_path() /
                           ("quorvane-screen-" + std::to_string(::getpid()) + ".sock"));
  // Wide enough that the legend's longest line does not wrap; the program
  // signals when it has drawn, and the pane then stays as it left it.
  const std::string pane_command =
      std::string(QUORVANE_DRAW_TABLE) + "; " + tmux.command() + " wait-for -S drawn; sleep 30";
  ASSERT_EQ(
      std::system(
          (tmux.command() + " new-session -d -x 160 -y 40 -s screen " + testing::shell_quoted(pane_command)).c_str()),
      0);
  ASSERT_EQ(std::system(("timeout 10 " + tmux.command() + " wait-for drawn").c_str()), 0) << "nothing drawn in 10 s";
  const std::vector<std::string> screen = lines_of(testing::output_of(tmux.command() + " capture-pane -p -t screen"));

  std::ifstream file(QUORVANE_FIXTURES "/display/screen.txt");
  std::stringstream fixture;
  fixture << file.rdbuf();
  std::vector<std::string> expected = lines_of(fixture.str());
  ASSERT_FALSE(expected.empty());
  for (std::string& line : expected)
    if (line == "@FOOTER@") line = expected_footer();

  ASSERT_GE(screen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(screen[i], expected[i]) << "screen line " << i + 1;

  // The frame: from the top border to the footer every line is 102
  // characters and ends in a border.
  std::size_t top = 0;
  while (top < screen.size() && screen[top].rfind("┌", 0) != 0) ++top;
  ASSERT_LT(top, screen.size());
  std::size_t framed = 0;
  for (std::size_t i = top; i < screen.size(); ++i) {
    EXPECT_EQ(display::char_count(screen[i]), 102u) << screen[i];
    ++framed;
    if (screen[i].rfind("└", 0) == 0) break;
  }
  EXPECT_EQ(framed, 9u);  // top border, header, three alerts of two lines, footer
}

}  // namespace
}  // namespace quorvane::display
