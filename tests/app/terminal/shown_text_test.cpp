// Outside text on its way to the terminal: what is shown of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/terminal/panic_text.hpp"
#include "src/terminal/shown_text.hpp"

namespace quorvane::terminal {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// Each case gives the outside text together with its two shown forms, the one-line cell form from
// append_shown and the report form from shown_lines.
struct ShownCase {
  const char* name;
  std::string text;
  std::string shown;        // a cell: one line
  std::string shown_lines;  // a report: its line feeds and tabs kept
};

// Both forms keep ordinary text beyond ASCII, including the no-break space. Both turn escapes, C0
// and C1 controls, DEL, bidi controls, zero-width characters and separators into a replacement
// character. Only the report form keeps line feeds and tabs, and carriage return and NUL are
// replaced in both forms. Ill-formed UTF-8 yields one replacement per bad unit, so "\xC3(" keeps
// the "(" and a cut two-byte tail gives two.
TEST(ShownText, EveryUnsafeCharacterBecomesOneReplacementCharacter) {
  const ShownCase cases[] = {
      {"plain", "amqp://broker:5672/desk", "amqp://broker:5672/desk", "amqp://broker:5672/desk"},
      {"empty", "", "", ""},
      {"letters_beyond_ascii", "Zürich 日本 μ 👍 \xC2\xA0", "Zürich 日本 μ 👍 \xC2\xA0", "Zürich 日本 μ 👍 \xC2\xA0"},
      {"osc_52_clipboard_write", "\x1b]52;c;aGk=\x07", R + "]52;c;aGk=" + R, R + "]52;c;aGk=" + R},
      {"screen_clear", "a\x1b[2Jb", "a" + R + "[2Jb", "a" + R + "[2Jb"},
      {"c1_csi",
       "\xC2\x9B"
       "31m",
       R + "31m", R + "31m"},
      {"c1_first_and_last", "\xC2\x80\xC2\x9F\xC2\xA0", R + R + "\xC2\xA0", R + R + "\xC2\xA0"},
      {"del_and_carriage_return", "a\x7f\rb", "a" + R + R + "b", "a" + R + R + "b"},
      {"tab_and_nul", std::string("a\tb\0c", 5), "a" + R + "b" + R + "c", "a\tb" + R + "c"},
      {"line_feed", "one\ntwo\n", "one" + R + "two" + R, "one\ntwo\n"},
      {"bidi_override_and_isolate",
       "a\xE2\x80\xAE"
       "b\xE2\x81\xA6"
       "c",
       "a" + R + "b" + R + "c", "a" + R + "b" + R + "c"},
      {"zero_width_and_marks", "\xE2\x80\x8B\xE2\x80\x8D\xE2\x80\x8F\xD8\x9C\xE2\x81\xA0", R + R + R + R + R,
       R + R + R + R + R},
      {"separators_and_byte_order_mark", "\xE2\x80\xA8\xE2\x80\xA9\xEF\xBB\xBF", R + R + R, R + R + R},
      {"neighbours_stay", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xAA"},
      {"ill_formed_bytes", "a\xFF\xC3(\xED\xA0\x80z", "a" + R + R + "(" + R + R + R + "z",
       "a" + R + R + "(" + R + R + R + "z"},
      {"cut_sequence_at_the_end", "a\xE2\x80", "a" + R + R, "a" + R + R},
  };
  for (const auto& c : cases) {
    // The cell starts as "[" to show that append_shown adds to what is already there rather than
    // overwriting it.
    std::string cell = "[";
    append_shown(cell, c.text);
    EXPECT_EQ(cell, "[" + c.shown) << c.name;
    EXPECT_EQ(shown_lines(c.text), c.shown_lines) << c.name;
  }
}

TEST(ShownText, WriteTextShowsTheWholeText) {
  StringOutput output;
  // write_text shows the text the way shown_lines does, keeping the line feeds and indentation,
  // and sends it to the output in one write.
  EXPECT_TRUE(write_text(output, "Error: closed: 530 \x1b]0;x\x07\n\nCaused by:\n    \xE2\x80\xAE\n"));
  EXPECT_EQ(output.text(), "Error: closed: 530 " + R + "]0;x" + R + "\n\nCaused by:\n    " + R + "\n");
  EXPECT_EQ(output.writes(), 1u);
}

TEST(ShownPanicHook, HandsOnTheReportShown) {
  std::vector<std::string> seen;
  // shown_panic_hook wraps a handler so that the thread name and the message both reach it in
  // shown form.
  const panic::Hook hook = shown_panic_hook([&](const panic::PanicInfo& info) {
    seen.push_back(std::string(info.thread));
    seen.push_back(std::string(info.message));
  });
  hook({"work\x1b[2J", "bad reply: \x1b]52;c;aGk=\x07\nsecond line \xC2\x9B"});
  // The message keeps its line feed, while the escape and the C1 CSI are each replaced.
  EXPECT_EQ(seen, (std::vector<std::string>{"work" + R + "[2J",
                                            "bad reply: " + R + "]52;c;aGk=" + R + "\nsecond line " + R}));
}

}  // namespace
}  // namespace quorvane::terminal
