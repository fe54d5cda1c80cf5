#pragma once
// News attached to a symbol, as the alert service's feed sends it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/datetime.hpp"

namespace quorvane {

struct NewsContextArticle {
  std::string provider;
  std::string article_id;
  std::string headline;
  UtcDateTime article_time;
  std::vector<std::string> matched_keywords;

  friend bool operator==(const NewsContextArticle&, const NewsContextArticle&) = default;
};

struct NewsContext {
  std::string symbol;
  UtcDateTime timestamp;
  bool has_breaking_news = false;
  std::vector<NewsContextArticle> articles;
  std::uint32_t lookback_minutes = 0;
  std::vector<std::string> keywords;
  std::optional<float> news_sentiment;

  friend bool operator==(const NewsContext&, const NewsContext&) = default;
};

}  // namespace quorvane
