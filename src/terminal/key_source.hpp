#pragma once
// A stream of key presses that the main loop polls without waiting; its
// reader wakes the main task when something may be there.

#include <cstdint>
#include <functional>

#include "src/terminal/key.hpp"

namespace quorvane::terminal {

struct KeyPoll {
  enum class Kind : std::uint8_t {
    Key,   // `key` holds the next press
    None,  // nothing now
    End,   // the input has ended; given once, then None for good
  };
  Kind kind = Kind::None;
  KeyEvent key;
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual KeyPoll poll() = 0;
};

// Called from the reader's thread whenever poll() may give something new.
using WakeFn = std::function<void()>;

}  // namespace quorvane::terminal
