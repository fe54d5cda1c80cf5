#include "src/terminal/key_decoder.hpp"

#include <optional>

#include "models/utf8.hpp"

namespace quorvane::terminal {

bool is_quit_key(const KeyEvent& key) {
  if (key.code == KeyCode::Esc) return true;
  if (key.code != KeyCode::Char) return false;
  if (key.character == U'q' || key.character == U'Q') return true;
  return key.character == U'c' && key.modifiers.control;
}

namespace {

constexpr char kEsc = '\x1b';

struct Step {
  std::optional<KeyEvent> key;  // nothing: bytes to skip
  std::size_t length = 0;       // 0: unfinished, wait for more
};

KeyEvent other() { return {KeyCode::Other, 0, {}}; }

KeyEvent character(char32_t c, Modifiers modifiers = {}) {
  if (c >= U'A' && c <= U'Z') modifiers.shift = true;
  return {KeyCode::Char, c, modifiers};
}

// One key that does not start with ESC.
Step plain_key(std::string_view input) {
  const auto byte = static_cast<unsigned char>(input[0]);
  switch (byte) {
    case '\t': return {KeyEvent{KeyCode::Tab, 0, {}}, 1};
    case '\r':
    case '\n': return {KeyEvent{KeyCode::Enter, 0, {}}, 1};
    case 0x7f:
    case 0x08: return {KeyEvent{KeyCode::Backspace, 0, {}}, 1};
    default: break;
  }
  if (byte == 0x00) return {KeyEvent{KeyCode::Char, U' ', {.control = true}}, 1};
  if (byte < 0x1b) return {KeyEvent{KeyCode::Char, static_cast<char32_t>(U'a' + byte - 1), {.control = true}}, 1};
  if (byte < 0x20) return {KeyEvent{KeyCode::Char, static_cast<char32_t>(U'4' + byte - 0x1c), {.control = true}}, 1};
  if (byte < 0x80) return {character(byte), 1};

  const std::size_t length = utf8::sequence_length(input);
  if (length > 0) return {character(utf8::decode(input)), length};
  // A valid lead byte whose continuation has not arrived yet waits; a byte
  // that can start nothing is skipped.
  const std::size_t expected = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
  if (expected > input.size() && byte <= 0xF4) {
    bool continuing = true;
    for (std::size_t i = 1; i < input.size(); ++i)
      continuing = continuing && (static_cast<unsigned char>(input[i]) & 0xC0) == 0x80;
    if (continuing) return {std::nullopt, 0};
  }
  return {other(), 1};
}

// ESC [ parameters, intermediates, final byte. A byte that fits no part
// ends the sequence before it, so it is read again as a key of its own.
Step control_sequence(std::string_view input) {
  std::size_t at = 2;
  while (at < input.size()) {
    const auto byte = static_cast<unsigned char>(input[at]);
    if (byte >= 0x40 && byte <= 0x7e) return {other(), at + 1};
    if (byte < 0x20 || byte > 0x3f) return {other(), at};
    ++at;
  }
  return {std::nullopt, 0};
}

Step escape_key(std::string_view input) {
  if (input.size() < 2) return {std::nullopt, 0};
  const char next = input[1];
  if (next == '[') return control_sequence(input);
  if (next == 'O') {
    if (input.size() < 3) return {std::nullopt, 0};
    const auto final = static_cast<unsigned char>(input[2]);
    if (final >= 0x40 && final <= 0x7e) return {other(), 3};
    return {character(U'O', {.alt = true}), 2};
  }
  if (next == kEsc) {
    // ESC ESC [ ... is an Alt-modified sequence; ESC ESC alone is Alt+Esc.
    if (input.size() < 3) return {std::nullopt, 0};
    if (input[2] == '[' || input[2] == 'O') {
      Step rest = escape_key(input.substr(1));
      if (rest.length == 0) return rest;
      return {other(), rest.length + 1};
    }
    return {KeyEvent{KeyCode::Esc, 0, {.alt = true}}, 2};
  }
  Step key = plain_key(input.substr(1));
  if (key.length == 0) return key;
  if (key.key) key.key->modifiers.alt = true;
  return {key.key, key.length + 1};
}

// What an unfinished sequence at the end of the input means once no more
// bytes come.
Step settle(std::string_view input) {
  if (input[0] != kEsc) return {other(), input.size()};
  if (input.size() == 1) return {KeyEvent{KeyCode::Esc, 0, {}}, 1};
  if (input.size() == 2 && input[1] == kEsc) return {KeyEvent{KeyCode::Esc, 0, {.alt = true}}, 2};
  if (input.size() == 2 && input[1] == 'O') return {character(U'O', {.alt = true}), 2};
  if (input.size() == 2 && input[1] == '[') return {character(U'[', {.alt = true}), 2};
  return {other(), input.size()};
}

}  // namespace

DecodedKeys decode_keys(std::string_view input, bool input_idle) {
  DecodedKeys out;
  while (out.consumed < input.size()) {
    const std::string_view rest = input.substr(out.consumed);
    Step step = rest[0] == kEsc ? escape_key(rest) : plain_key(rest);
    if (step.length == 0) {
      if (!input_idle) break;
      step = settle(rest);
    }
    if (step.key) out.keys.push_back(*step.key);
    out.consumed += step.length;
  }
  return out;
}

}  // namespace quorvane::terminal
