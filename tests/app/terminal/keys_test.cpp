/*
 * Tests the terminal key decoder. decode_keys turns a chunk of bytes into key events and reports
 * how many bytes it consumed, and is_quit_key judges each event. The idle flag tells the decoder
 * whether the wait for further bytes has run out. Until then, an unfinished escape or UTF-8
 * sequence consumes nothing and is held back. A table of byte strings drives the quit decision,
 * and two further tests pin the exact events for a mixed chunk and the modifier rules for
 * quitting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/terminal/key_decoder.hpp"

namespace quorvane::terminal {
namespace {

struct QuitCase {
  const char* name;
  std::string bytes;
  bool idle;   // no further byte came within the wait
  bool quits;  // some decoded key is a quit key
  // Bytes that decode_keys took from the chunk. It is 0 when the whole chunk is held back for more
  // input, as with a lone ESC before the wait ends.
  std::size_t consumed;
};

// gtest prints a failing case by its name rather than by its raw control bytes.
void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitKeyTable : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuitKeyTable, DecodesAndJudges) {
  const QuitCase& c = GetParam();
  const DecodedKeys decoded = decode_keys(c.bytes, c.idle);
  bool quits = false;
  // One quitting key anywhere in the chunk makes the whole chunk quit. For example, "xq" decodes
  // to x and then q, so it quits with 2 bytes consumed.
  for (const auto& key : decoded.keys) quits = quits || is_quit_key(key);
  EXPECT_EQ(quits, c.quits);
  EXPECT_EQ(decoded.consumed, c.consumed);
}

// ESC followed by a byte is read as Alt plus that key, so "\x1b\x1b" after the wait is Alt-Esc and
// quits. A known sequence such as an arrow is consumed whole and never quits. An unfinished
// "\x1b[1;" is flushed after the wait as 4 bytes with no quit. A broken "\x1b[" does not swallow
// the Ctrl-C that follows it.
INSTANTIATE_TEST_SUITE_P(
    LinuxTerminal, QuitKeyTable,
    ::testing::Values(
        QuitCase{"ctrl_c", "\x03", false, true, 1}, QuitCase{"ctrl_q", "\x11", false, true, 1},
        QuitCase{"q", "q", false, true, 1}, QuitCase{"shift_q", "Q", false, true, 1},
        QuitCase{"lone_esc_waits", "\x1b", false, false, 0}, QuitCase{"lone_esc_after_the_wait", "\x1b", true, true, 1},
        QuitCase{"alt_q", "\x1bq", false, true, 2}, QuitCase{"alt_shift_q", "\x1bQ", false, true, 2},
        QuitCase{"ctrl_alt_c", "\x1b\x03", false, true, 2}, QuitCase{"alt_esc_waits", "\x1b\x1b", false, false, 0},
        QuitCase{"alt_esc", "\x1b\x1b", true, true, 2}, QuitCase{"alt_esc_then_x", "\x1b\x1bx", false, true, 3},
        QuitCase{"arrow_up", "\x1b[A", false, false, 3}, QuitCase{"ctrl_arrow", "\x1b[1;5A", false, false, 6},
        QuitCase{"f1", "\x1bOP", false, false, 3}, QuitCase{"alt_arrow_old_style", "\x1b\x1b[A", false, false, 4},
        QuitCase{"unfinished_sequence_waits", "\x1b[1;", false, false, 0},
        QuitCase{"unfinished_sequence_after_the_wait", "\x1b[1;", true, false, 4}, QuitCase{"x", "x", false, false, 1},
        QuitCase{"c_without_control", "c", false, false, 1}, QuitCase{"utf8_character", "\xc3\xa9", false, false, 2},
        QuitCase{"utf8_cut_short_waits", "\xe2\x82", false, false, 0},
        QuitCase{"invalid_byte", "\xff", false, false, 1}, QuitCase{"mixed_chunk", "xq", false, true, 2},
        QuitCase{"arrow_then_q", "\x1b[Bq", false, true, 4},
        QuitCase{"broken_sequence_then_ctrl_c", "\x1b[\x03", false, true, 3},
        QuitCase{"enter_tab_backspace", "\r\t\x7f", false, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

KeyEvent ch(char32_t c, Modifiers m = {}) { return {KeyCode::Char, c, m}; }

TEST(KeyDecoder, ReportsWhatEachByteSequenceIs) {
  // Ctrl-C and Ctrl-Q come back as lower-case letters with control, and ESC q becomes Alt-q. The
  // arrow's three bytes become a single Other event with code 0, and the two UTF-8 bytes become
  // one é.
  const DecodedKeys decoded = decode_keys("\x03\x11Q\x1bq\x1b\x03x\x1b[A\xc3\xa9", false);
  const std::vector<KeyEvent> expected = {
      ch(U'c', {.control = true}),
      ch(U'q', {.control = true}),
      ch(U'Q', {.shift = true}),
      ch(U'q', {.alt = true}),
      ch(U'c', {.control = true, .alt = true}),
      ch(U'x'),
      {KeyCode::Other, 0, {}},
      ch(U'\u00e9'),
  };
  EXPECT_EQ(decoded.keys, expected);
}

TEST(QuitKeys, FollowTheTable) {
  // Extra modifiers do not stop a quit key: Ctrl-Alt-q, Shift-Ctrl-c and Shift-Esc all still quit.
  EXPECT_TRUE(is_quit_key(ch(U'q', {.control = true, .alt = true})));
  EXPECT_TRUE(is_quit_key(ch(U'c', {.shift = true, .control = true})));
  EXPECT_TRUE(is_quit_key({KeyCode::Esc, 0, {.shift = true}}));
  // Upper-case C with Control (Caps Lock on): not a quit key.
  EXPECT_FALSE(is_quit_key(ch(U'C', {.shift = true, .control = true})));
  // Alt alone on c does not make a quit key; c needs Control.
  EXPECT_FALSE(is_quit_key(ch(U'c', {.alt = true})));
  EXPECT_FALSE(is_quit_key({KeyCode::Enter, 0, {}}));
}

}  // namespace
}  // namespace quorvane::terminal
