/*
 * Reads the terminal on its own thread and queues decoded keys for poll(), all shared state under
 * one mutex. run() keeps undecoded bytes in pending: an unfinished escape or UTF-8 sequence waits
 * at most kEscapeWait for more, then is settled. Keys and the end of input each call wake_ once
 * the lock is released. A self-pipe lets the destructor stop the thread: its byte makes run()
 * return without reporting an end.
 */
#include "src/terminal/tty_key_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "agents/common/src/panic.hpp"
#include "src/terminal/key_decoder.hpp"

namespace quorvane::terminal {

TtyKeyReader::TtyKeyReader(int fd, WakeFn wake) : fd_(fd), wake_(std::move(wake)) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) == 0) {
    stop_read_ = pipe_fds[0];
    stop_write_ = pipe_fds[1];
  }
  thread_ = std::thread([this] { run(); });
}

TtyKeyReader::~TtyKeyReader() {
  if (stop_write_ >= 0) {
    const char byte = 0;
    while (::write(stop_write_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) {
    // Without a stop pipe the thread cannot be woken; it ends with the
    // process.
    if (stop_write_ >= 0) {
      thread_.join();
    } else {
      // Joining could wait as long as the terminal keeps its input open.
      thread_.detach();
      return;
    }
  }
  if (stop_read_ >= 0) ::close(stop_read_);
  if (stop_write_ >= 0) ::close(stop_write_);
}

KeyPoll TtyKeyReader::poll() {
  std::lock_guard lock(mutex_);
  if (!keys_.empty()) {
    KeyPoll next{KeyPoll::Kind::Key, keys_.front()};
    keys_.pop_front();
    return next;
  }
  if (ended_ && !end_reported_) {
    end_reported_ = true;
    return {KeyPoll::Kind::End, {}};
  }
  return {};
}

void TtyKeyReader::push(const std::vector<KeyEvent>& keys) {
  if (keys.empty()) return;
  {
    std::lock_guard lock(mutex_);
    keys_.insert(keys_.end(), keys.begin(), keys.end());
  }
  wake_();
}

void TtyKeyReader::end() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  wake_();
}

void TtyKeyReader::run() {
  panic::set_thread_name("terminal input");
  std::string pending;
  char buffer[256];
  for (;;) {
    struct pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    // With nothing pending poll() waits indefinitely; otherwise the timeout is the short wait that
    // decides a lone ESC.
    const int timeout = pending.empty() ? -1 : static_cast<int>(kEscapeWait.count());
    // Without a stop pipe only the terminal is watched.
    const int ready = ::poll(fds, stop_read_ >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return end();
    }
    if (fds[1].revents != 0) return;
    if (ready == 0) {
      // Nothing followed the unfinished sequence in time.
      DecodedKeys decoded = decode_keys(pending, true);
      pending.clear();
      push(decoded.keys);
      continue;
    }
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    // An interrupted or empty read is retried, not taken as the end.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      // The end of the input (0) or a hung-up terminal (EIO): whatever was
      // pending still counts, then the stream is over.
      push(decode_keys(pending, true).keys);
      return end();
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    DecodedKeys decoded = decode_keys(pending, false);
    // Only the decoded prefix is dropped; an unfinished tail waits for its next bytes.
    pending.erase(0, decoded.consumed);
    push(decoded.keys);
  }
}

}  // namespace quorvane::terminal
