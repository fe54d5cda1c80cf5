#pragma once
// Reads key presses from the terminal on a thread of its own, so the main
// task never blocks on input.
//
// The thread sleeps in poll() on the terminal and on a stop pipe. After a
// lone ESC it waits a short while for a following byte before it reports
// Esc. When the input ends (read() gives 0, or EIO after a hang-up) it
// reports the end once and stops: nothing polls a dead terminal.

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "src/terminal/key_source.hpp"

namespace quorvane::terminal {

// How long a lone ESC waits for a following byte before it counts as Esc.
inline constexpr std::chrono::milliseconds kEscapeWait{30};

class TtyKeyReader final : public KeySource {
 public:
  // Reads `fd` (which stays open and blocking) until destroyed.
  TtyKeyReader(int fd, WakeFn wake);
  ~TtyKeyReader() override;
  TtyKeyReader(const TtyKeyReader&) = delete;
  TtyKeyReader& operator=(const TtyKeyReader&) = delete;

  KeyPoll poll() override;

 private:
  void run();
  void push(const std::vector<KeyEvent>& keys);
  void end();

  int fd_;
  WakeFn wake_;
  int stop_read_ = -1;
  int stop_write_ = -1;

  std::mutex mutex_;
  std::deque<KeyEvent> keys_;
  bool ended_ = false;
  bool end_reported_ = false;

  std::thread thread_;
};

}  // namespace quorvane::terminal
