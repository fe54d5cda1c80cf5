#pragma once
// Running a consumer task in a test: its log lines, its events, and the
// shutdown signal in the test's hand.

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "agents/common/src/log.hpp"
#include "tests/support/async_test_support.hpp"
#include "tools/quorvane-core/src/async/shutdown_signal.hpp"
#include "tools/quorvane-core/src/consumer/alert_channel.hpp"

namespace quorvane::testing {

// Every log line while it lives, as "LEVEL text", DEBUG included.
class CapturedLog final : public log::Sink {
 public:
  CapturedLog() { log::install(this, log::Level::Debug); }
  ~CapturedLog() override { log::install(nullptr, log::Level::Info); }

  void write(log::Level level, std::string_view message) noexcept override {
    static constexpr const char* kNames[] = {"", "ERROR", "WARN", "INFO", "DEBUG"};
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(kNames[static_cast<int>(level)]) + " " + std::string(message));
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool has(std::string_view line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::size_t count(std::string_view line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // Lines that contain `text` anywhere.
  std::size_t containing(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
  }
  bool wait_for(std::string_view line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!has(line)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Lines one per line, for a failure message.
inline std::string describe_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// "alert NVDA", "news NVDA", "connected", "disconnected", "error ...".
inline std::string describe(const consumer::ConsumerEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::FeedAlert>) return "alert " + e.row.symbol;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::News>) return "news " + e.context.symbol;
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Connected>) return "connected";
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Disconnected>) return "disconnected";
        if constexpr (std::is_same_v<E, consumer::ConsumerEvent::Error>) return "error " + e.message;
        return "evaluated";
      },
      event.payload);
}

// A consumer task on a small pool, with the channel's receiving side and
// the signal's sending side kept here.
class ConsumerRun {
 public:
  template <class Start>
  explicit ConsumerRun(Start start) {
    auto [tx, rx] = consumer::make_alert_channel();
    auto [stop, watch] = async::make_shutdown_signal();
    events_ = std::move(rx);
    stop_ = std::move(stop);
    done_ = testing::start(pool_, start(std::move(tx), std::move(watch)));
  }
  ~ConsumerRun() {
    stop_.send(true);
    events_.close();
    (void)done_.wait_for(std::chrono::seconds(5));
    pool_.stop();
    pool_.join();
  }

  // The events received so far, described.
  const std::vector<std::string>& events() {
    for (auto next = events_.try_receive(); next.item; next = events_.try_receive())
      seen_.push_back(describe(*next.item));
    return seen_;
  }
  // Waits until `count` events have arrived (or `limit` has passed).
  const std::vector<std::string>& wait_events(std::size_t count,
                                              std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (events().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return seen_;
  }

  void shut_down() { stop_.send(true); }
  void close_channel() { events_.close(); }
  bool finished_within(std::chrono::milliseconds limit) { return ready_within(done_, limit); }

 private:
  boost::asio::thread_pool pool_{2};
  consumer::EventReceiver events_ = consumer::make_alert_channel().second;
  async::ShutdownSender stop_ = async::make_shutdown_signal().first;
  std::future<void> done_;
  std::vector<std::string> seen_;
};

}  // namespace quorvane::testing
