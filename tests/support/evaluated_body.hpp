#pragma once
// Evaluated alert bodies for the decoder tests: the keys every body needs,
// changed one key at a time.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/evaluated_alert.hpp"

// The expectation tables name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane::testing {

inline UtcDateTime utc(int year, unsigned month, unsigned day, int hour, int minute, int second) {
  using namespace std::chrono;
  return {sys_days(std::chrono::year{year} / month / day) + hours{hour} + minutes{minute} + seconds{second}, 0};
}

inline constexpr std::string_view kHodBreakDetails =
    R"({"type":"hod_break","previous_hod":10.5,"percent_above_hod":1.2,"break_count":3})";

class Body {
 public:
  // The required keys of the three levels, own level first.
  Body()
      : members_{{"recommendation", R"("TAKE")"},
                 {"confidence_score", "0.75"},
                 {"reasoning", "[]"},
                 {"evaluation_latency_us", "1250"},
                 {"quality_tier", R"("A")"},
                 {"symbol", R"("ACME")"},
                 {"timestamp", R"("2024-03-01T14:30:00Z")"},
                 {"alert_type", R"("hod_break")"},
                 {"price", "11.05"},
                 {"volume", "1234567"},
                 {"volume_ratio", "3.5"},
                 {"session", R"("regular")"},
                 {"details", std::string(kHodBreakDetails)}} {}

  // Replaces the key's value where it stands, or adds the key at the end.
  Body& set(std::string_view key, std::string_view raw) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.first == key; });
    if (it == members_.end()) return add(key, raw);
    it->second = raw;
    return *this;
  }
  // Adds the key at the end, a second time if it is there already.
  Body& add(std::string_view key, std::string_view raw) {
    members_.emplace_back(key, raw);
    return *this;
  }
  Body& erase(std::string_view key) {
    std::erase_if(members_, [&](const auto& m) { return m.first == key; });
    return *this;
  }
  Body& details(std::string_view raw) { return set("details", raw); }
  Body reversed() const {
    Body copy = *this;
    std::reverse(copy.members_.begin(), copy.members_.end());
    return copy;
  }

  std::string text() const {
    std::string text = "{";
    for (const auto& [key, raw] : members_) {
      if (text.size() > 1) text += ',';
      text += '"' + key + "\":" + raw;
    }
    return text + "}";
  }

 private:
  std::vector<std::pair<std::string, std::string>> members_;
};

// The message of a body that fails, or "decoded".
inline std::string failure(const std::string& body) {
  auto decoded = EvaluatedAlert::from_json(body);
  return decoded.ok() ? std::string("decoded") : decoded.error().message;
}

}  // namespace quorvane::testing
