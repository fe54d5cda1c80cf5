#pragma once
// What the driver needs of the terminal: raw mode and a stream of key
// presses. The program uses the controlling terminal; tests put a scripted
// one in its place.

#include <memory>

#include "agents/common/src/app_error.hpp"
#include "src/terminal/key_source.hpp"

namespace quorvane::terminal {

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual AppResult<void> enable_raw_mode() = 0;
  virtual AppResult<void> disable_raw_mode() = 0;
  // Starts reading key presses; `wake` runs whenever poll() may have news.
  virtual std::unique_ptr<KeySource> open_keys(WakeFn wake) = 0;
};

// The controlling terminal, /dev/tty.
class TtyTerminal final : public Terminal {
 public:
  AppResult<void> enable_raw_mode() override;
  AppResult<void> disable_raw_mode() override;
  std::unique_ptr<KeySource> open_keys(WakeFn wake) override;
};

}  // namespace quorvane::terminal
