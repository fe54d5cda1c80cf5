#pragma once
// One row of the display's store, with the breaking news applied to it.
//
// News marks every stored row of its symbol, up to `max_alerts` rows. The
// news of one apply_news is kept once, immutable, and shared by the rows it
// marks: a long headline costs its own size, not its size times the rows.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::display {

// What one apply_news gives each row it marks (the sentiment aside, which
// a row keeps when the news has none).
struct AppliedNews {
  std::optional<std::string> headline;  // always present once applied
  std::optional<std::string> time;
  std::vector<std::string> keywords;
};

class StoredAlert {
 public:
  explicit StoredAlert(row::AlertRow row) : row_(std::move(row)) {}

  // The row as it was stored (in the display's store: what the table can
  // draw of it, drawn_part.hpp). Once news is applied its news fields are
  // empty: read them through the accessors below.
  const row::AlertRow& row() const { return row_; }

  bool has_breaking_news() const { return row_.has_breaking_news; }
  const std::optional<std::string>& news_headline() const { return news_ ? news_->headline : row_.news_headline; }
  const std::optional<std::string>& latest_news_ts() const { return news_ ? news_->time : row_.latest_news_ts; }
  const std::vector<std::string>& breaking_news_keywords() const {
    return news_ ? news_->keywords : row_.breaking_news_keywords;
  }
  const std::optional<float>& news_sentiment() const { return row_.news_sentiment; }

  // Marks the row with `news`, replacing earlier news; `sentiment`
  // replaces the row's own only when given.
  void mark(std::shared_ptr<const AppliedNews> news, std::optional<float> sentiment);

 private:
  row::AlertRow row_;
  std::shared_ptr<const AppliedNews> news_;
};

}  // namespace quorvane::display
