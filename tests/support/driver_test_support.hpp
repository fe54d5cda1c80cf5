#pragma once
// Stand-ins for the driver's parts in tests: a terminal whose keys the test
// types, and a display that records what the driver asked of it.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/display/driver_display.hpp"
#include "src/terminal/terminal.hpp"

namespace quorvane::testing {

// Keys typed by the test, from any thread.
class ScriptedKeys final : public terminal::KeySource {
 public:
  void set_wake(terminal::WakeFn wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
  }
  void type(terminal::KeyEvent key) {
    terminal::WakeFn wake;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({terminal::KeyPoll::Kind::Key, key});
      wake = wake_;
    }
    if (wake) wake();
  }
  void end() {
    terminal::WakeFn wake;
    {
      std::lock_guard lock(mutex_);
      items_.push_back({terminal::KeyPoll::Kind::End, {}});
      wake = wake_;
    }
    if (wake) wake();
  }
  terminal::KeyPoll poll() override {
    std::lock_guard lock(mutex_);
    ++polls_;
    if (items_.empty()) return {};
    terminal::KeyPoll next = items_.front();
    items_.pop_front();
    return next;
  }
  int polls() {
    std::lock_guard lock(mutex_);
    return polls_;
  }

 private:
  std::mutex mutex_;
  std::deque<terminal::KeyPoll> items_;
  terminal::WakeFn wake_;
  int polls_ = 0;
};

// Hands out one ScriptedKeys that the test keeps a pointer to.
class ScriptedTerminal final : public terminal::Terminal {
 public:
  explicit ScriptedTerminal(bool raw_fails = false) : raw_fails_(raw_fails) {}
  AppResult<void> enable_raw_mode() override {
    if (raw_fails_) return app_error("No such device or address (os error 6)");
    raw_ = true;
    return {};
  }
  AppResult<void> disable_raw_mode() override {
    raw_ = false;
    return {};
  }
  std::unique_ptr<terminal::KeySource> open_keys(terminal::WakeFn wake) override {
    auto keys = std::make_unique<ScriptedKeys>();
    keys->set_wake(std::move(wake));
    for (const auto& key : pending_) keys->type(key);
    keys_.store(keys.get());
    return keys;
  }
  // The open key stream, once the driver has opened it.
  ScriptedKeys* keys() const { return keys_.load(); }
  // Keys typed before the key stream is open are delivered once it is.
  void type_at_start(terminal::KeyEvent key) { pending_.push_back(key); }
  bool raw() const { return raw_; }

 private:
  bool raw_fails_;
  std::atomic<bool> raw_{false};
  std::vector<terminal::KeyEvent> pending_;
  std::atomic<ScriptedKeys*> keys_{nullptr};
};

struct NewsCall {
  std::string symbol;
  std::string headline;
  std::optional<std::string> time_text;
  std::vector<std::string> keywords;
  std::optional<float> sentiment;
  friend bool operator==(const NewsCall&, const NewsCall&) = default;
};

class RecordingDisplay final : public display::DriverDisplay {
 public:
  void print_legend() override { calls.push_back("legend"); }
  void render() override { calls.push_back("render"); }
  void add_alert(row::AlertRow row) override { calls.push_back("alert " + row.symbol); }
  void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                  const std::vector<std::string>& keywords, std::optional<float> sentiment) override {
    calls.push_back("news " + std::string(symbol));
    news.push_back({std::string(symbol), std::string(headline), std::move(time_text), keywords, sentiment});
  }
  void clear_area() override { calls.push_back("clear"); }

  std::vector<std::string> calls;
  std::vector<NewsCall> news;
};

inline terminal::KeyEvent key_char(char32_t c, terminal::Modifiers modifiers = {}) {
  return {terminal::KeyCode::Char, c, modifiers};
}

}  // namespace quorvane::testing
