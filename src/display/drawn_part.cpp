#include "src/display/drawn_part.hpp"

#include <algorithm>
#include <utility>

#include "src/display/text_width.hpp"
#include "src/display/texts.hpp"

namespace quorvane::display {

namespace {

// `text` cut to its first `chars` characters. The cut text gets a buffer
// of its own size: the long one's goes now.
void keep_start(std::string& text, std::size_t chars) {
  const std::string_view kept = cut(text, chars);
  if (kept.size() == text.size()) return;
  std::string start(kept);
  text.swap(start);
}

void keep_start(std::optional<std::string>& text, std::size_t chars) {
  if (text) keep_start(*text, chars);
}

template <class Text>
void drop(Text& text) {
  Text().swap(text);
}

void drop(std::optional<std::string>& text) { text.reset(); }

// The keywords that the news cell reads, each as far as it reads it: it
// joins them with separators until the joined text reaches kNewsBytesRead
// bytes, taking at most that many bytes of each.
std::vector<std::string> drawn_keywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> kept;
  std::size_t joined = 0;
  for (const std::string& keyword : keywords) {
    if (joined >= kNewsBytesRead) break;
    if (!kept.empty()) joined += kKeywordSeparator.size();
    kept.emplace_back(cut(keyword, kNewsBytesRead));
    joined += std::min(keyword.size(), kNewsBytesRead);
  }
  return kept;
}

}  // namespace

row::AlertRow drawn_part(row::AlertRow row) {
  keep_start(row.company_name, kCompanyCharsRead);
  keep_start(row.sector, kDetailPartCharsRead);
  keep_start(row.industry, kDetailPartCharsRead);
  keep_start(row.data_source, kDetailPartCharsRead);
  keep_start(row.news_headline, kHeadlineCharsRead);
  row.breaking_news_keywords = drawn_keywords(row.breaking_news_keywords);
  // Never drawn.
  drop(row.alert_type_display);
  drop(row.details);
  drop(row.market_cap_display);
  drop(row.reasoning);
  drop(row.reversal_signals);
  drop(row.latest_news_ts);
  drop(row.subscription_type);
  drop(row.session_volume_display);
  return row;
}

AppliedNews drawn_news(std::string_view headline, std::optional<std::string> time,
                       const std::vector<std::string>& keywords) {
  // The time is the driver's, written from a date-time: short and never
  // drawn.
  return AppliedNews{std::string(cut(headline, kHeadlineCharsRead)), std::move(time), drawn_keywords(keywords)};
}

}  // namespace quorvane::display
