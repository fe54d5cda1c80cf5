#include "src/driver/main_loop.hpp"

#include <random>

#include "models/rfc3339_write.hpp"
#include "src/display/texts.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"

namespace quorvane::driver {

namespace {

// A fast generator with a state per thread.
std::uint32_t next_random() {
  thread_local std::uint32_t state = [] {
    std::random_device device;
    const std::uint32_t seed = device();
    return seed == 0 ? 0x9E3779B9u : seed;
  }();
  // xorshift32
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// 0 the timer, 1 the channel, 2 the keys.
unsigned random_start() { return static_cast<unsigned>((std::uint64_t{3} * next_random()) >> 32); }

}  // namespace

boost::asio::awaitable<LoopTurn> main_loop_select(LoopSources& sources) {
  for (;;) {
    sources.waker.arm();
    const auto now = std::chrono::steady_clock::now();
    if (!sources.leave_at && sources.shutdown.is_set()) sources.leave_at = now + sources.grace;
    if (sources.leave_at && now >= *sources.leave_at) co_return ShutdownGraceOver{};

    const unsigned start = random_start();
    for (unsigned i = 0; i < 3; ++i) {
      switch ((start + i) % 3) {
        case 0:
          if (sources.timer.due(now)) {
            sources.timer.take();
            co_return TimerTick{};
          }
          break;
        case 1: {
          auto received = sources.events.try_receive();
          if (received.status == async::TryReceived<consumer::ConsumerEvent>::Status::Item)
            co_return std::move(*received.item);
          if (received.status == async::TryReceived<consumer::ConsumerEvent>::Status::Ended) co_return ChannelEnd{};
          break;
        }
        default: {
          const terminal::KeyPoll key = sources.keys.poll();
          if (key.kind == terminal::KeyPoll::Kind::Key) co_return key.key;
          if (key.kind == terminal::KeyPoll::Kind::End) co_return KeysEnd{};
          break;
        }
      }
    }

    auto deadline = sources.timer.deadline();
    if (sources.leave_at && *sources.leave_at < deadline) deadline = *sources.leave_at;
    co_await sources.waker.wait_until(deadline);
  }
}

void apply_news(display::DriverDisplay& display, const NewsContext& news) {
  if (!news.has_breaking_news) return;
  if (news.articles.empty()) {
    display.apply_news(news.symbol, display::kBreakingNewsAvailable, std::nullopt, news.keywords, news.news_sentiment);
    return;
  }
  const NewsContextArticle& first = news.articles.front();
  display.apply_news(news.symbol, first.headline, rfc3339_utc(first.article_time), news.keywords, news.news_sentiment);
}

namespace {

// Hands one event to the display; connection states and errors are
// dropped without a trace.
//
// The broker's alert arrives as the evaluated alert the consumer decoded,
// and is made a row here: each consumer sends what its source sent (the
// alert service sends rows, the broker evaluated alerts), so the channel,
// and every consumer's tests, say what was received, and the making of a
// display row from a broker record (its local times, its texts) stays on
// the display's side, next to where the row is shown.
void handle_event(display::DriverDisplay& display, consumer::ConsumerEvent& event) {
  std::visit(
      [&](auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, consumer::ConsumerEvent::Evaluated>) {
          display.add_alert(convert::from_evaluated(payload.alert));
        } else if constexpr (std::is_same_v<Payload, consumer::ConsumerEvent::FeedAlert>) {
          display.add_alert(std::move(payload.row));
        } else if constexpr (std::is_same_v<Payload, consumer::ConsumerEvent::News>) {
          apply_news(display, payload.context);
        }
      },
      event.payload);
}

}  // namespace

boost::asio::awaitable<LoopExit> run_main_loop(LoopSources& sources, display::DriverDisplay& display,
                                               async::ShutdownSender& shutdown_tx) {
  for (;;) {
    LoopTurn turn = co_await main_loop_select(sources);
    if (std::holds_alternative<TimerTick>(turn)) {
      display.render();
    } else if (auto* event = std::get_if<consumer::ConsumerEvent>(&turn)) {
      handle_event(display, *event);
    } else if (std::holds_alternative<ChannelEnd>(turn)) {
      co_return LoopExit::ChannelEnded;
    } else if (auto* key = std::get_if<terminal::KeyEvent>(&turn)) {
      if (terminal::is_quit_key(*key)) {
        (void)shutdown_tx.send(true);
        co_return LoopExit::QuitKey;
      }
    } else if (std::holds_alternative<ShutdownGraceOver>(turn)) {
      co_return LoopExit::GraceOver;
    }
    // KeysEnd: the key stream never comes back; the loop goes on without it.
  }
}

}  // namespace quorvane::driver
