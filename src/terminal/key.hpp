#pragma once
// Key presses as a Linux terminal delivers them, and which of them quit.

#include <cstdint>

namespace quorvane::terminal {

enum class KeyCode : std::uint8_t {
  Char,  // a character: KeyEvent::character
  Esc,
  Enter,
  Tab,
  Backspace,
  Other,  // arrows, function keys and the like, or an unreadable sequence
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;

  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
  KeyCode code = KeyCode::Other;
  char32_t character = 0;  // for KeyCode::Char
  Modifiers modifiers;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// q or Q with any modifiers, Esc with any modifiers, or c with Control (and
// possibly Shift or Alt). A terminal only ever reports presses. (Defined
// beside the decoder of the keys, in key_decoder.cpp.)
bool is_quit_key(const KeyEvent& key);

}  // namespace quorvane::terminal
