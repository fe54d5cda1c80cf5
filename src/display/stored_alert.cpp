#include "src/display/stored_alert.hpp"

namespace quorvane::display {

void StoredAlert::mark(std::shared_ptr<const AppliedNews> news, std::optional<float> sentiment) {
  row_.has_breaking_news = true;
  // The row's own news is replaced for good: its memory goes now.
  row_.news_headline.reset();
  row_.latest_news_ts.reset();
  row_.breaking_news_keywords = std::vector<std::string>();
  if (sentiment) row_.news_sentiment = sentiment;
  news_ = std::move(news);
}

}  // namespace quorvane::display
