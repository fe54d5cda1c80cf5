#pragma once
// News attached to a symbol, as the alert service's feed sends it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/datetime.hpp"
#include "models/decode/decode_error.hpp"
#include "models/decode/field_table.hpp"
#include "models/json/forward.hpp"

namespace quorvane {

// Both records are read from a JSON object keyed by field name or from an
// array holding the fields in declaration order, given as text still to be
// read or as buffered content; every way yields the same record.
struct NewsContextArticle {
  std::string provider;
  std::string article_id;
  std::string headline;
  UtcDateTime article_time;
  std::vector<std::string> matched_keywords;

  static decode::Decoded<NewsContextArticle> visit_map(json::Reader& text);
  static decode::Decoded<NewsContextArticle> visit_map(const json::TapeValue& content);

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

  static decode::Decoded<NewsContext> visit_map(json::Reader& text);
  static decode::Decoded<NewsContext> visit_map(const json::TapeValue& content);

  friend bool operator==(const NewsContext&, const NewsContext&) = default;
};

// Field-table readers, for records that hold these.
decode::Status read_value(json::Reader& text, NewsContextArticle& out, decode::AsNatural);
decode::Status read_value(json::TapeValue& content, NewsContextArticle& out, decode::AsNatural);
decode::Status read_value(json::Reader& text, NewsContext& out, decode::AsNatural);
decode::Status read_value(json::TapeValue& content, NewsContext& out, decode::AsNatural);

}  // namespace quorvane
