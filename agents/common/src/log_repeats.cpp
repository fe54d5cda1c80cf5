/*
 * Decides, per event, whether it is written whole or only counted, keeping one window per template
 * in the order the windows opened; because `now` never goes back and every window lasts
 * `rule_.window`, that order is also the order they end, which take_ended and any_ended rely on.
 * The facility takes ended windows before each admit and turns their counts into summary lines.
 */
#include "agents/common/src/log_repeats.hpp"

#include <algorithm>

#include "models/excerpt.hpp"

namespace quorvane::log {

RepeatSummary::Admission RepeatSummary::admit(Level level, std::string_view key, Time now) {
  // The excerpt's head, not the whole key, identifies the template, so two texts that share it
  // share one window.
  const std::string_view start = excerpt(key, kTemplateBytes).head;
  const auto window = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.key == start; });
  if (window == windows_.end()) {
    // With kMaxTemplates windows open, a new template gets none: its event is written and nothing
    // of it is counted.
    if (windows_.size() < kMaxTemplates)
      windows_.push_back(Window{std::string(start), level, now + rule_.window, 1, 0});
    return Admission::Write;
  }
  if (window->written < rule_.burst) {
    ++window->written;
    return Admission::Write;
  }
  // Each event past the burst is counted; with burst 3, the fourth event of a window returns
  // CountFirst and the fifth returns Count.
  return ++window->counted == 1 ? Admission::CountFirst : Admission::Count;
}

void RepeatSummary::append_summary(const Window& window, std::vector<Summary>& out) {
  if (window.counted == 0) return;
  out.push_back(Summary{window.level, fmt::format("... repeated {} more times: {}", window.counted, window.key)});
}

void RepeatSummary::take_ended(Time now, std::vector<Summary>& out) {
  // The first window still running marks the end of the ended ones: all before it are summarised,
  // then erased.
  const auto ended = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.end > now; });
  for (auto window = windows_.begin(); window != ended; ++window) append_summary(*window, out);
  windows_.erase(windows_.begin(), ended);
}

void RepeatSummary::take_all(std::vector<Summary>& out) {
  for (const Window& window : windows_) append_summary(window, out);
  windows_.clear();
}

std::optional<RepeatSummary::Time> RepeatSummary::next_summary() const {
  const auto window = std::find_if(windows_.begin(), windows_.end(), [](const Window& w) { return w.counted > 0; });
  if (window == windows_.end()) return std::nullopt;
  return window->end;
}

}  // namespace quorvane::log
