#include "tools/quorvane-core/src/config/toml_key_depth.hpp"

#include <algorithm>
#include <vector>

namespace quorvane::config {

namespace {

bool is_bare_key_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Where a scalar value (number, boolean, date-time) ends. A date-time may
// hold a space; what else follows on the line is the reader's to refuse.
bool ends_scalar(char c) {
  return c == ',' || c == ']' || c == '}' || c == '[' || c == '{' || c == '#' || c == '\n' || c == '\r' || c == '"' ||
         c == '\'';
}

class KeyDepthScan {
 public:
  KeyDepthScan(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  std::optional<DeepKey> run() {
    std::size_t table_parts = 0;  // of the last table header
    for (;;) {
      skip_blank_lines();
      if (at_end()) return std::nullopt;
      statement_ = at_;
      if (peek() == '[') {
        ++at_;
        if (peek() == '[') ++at_;  // an array of tables
        const std::optional<std::size_t> parts = key(0);
        if (fault_) return fault_;
        if (parts) table_parts = *parts;
      } else if (const std::optional<std::size_t> parts = key(table_parts)) {
        skip_blank();
        if (peek() == '=') {
          ++at_;
          value(table_parts + *parts);
        }
      }
      if (fault_) return fault_;
      skip_line();
    }
  }

 private:
  // An inline table or an array still open around the cursor, with the
  // depth of the key it is the value of.
  struct Container {
    bool array;
    std::size_t depth;
  };
  enum class Step { Value, Item, AfterValue };

  bool at_end() const { return at_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[at_]; }
  bool looking_at(std::string_view word) const { return text_.substr(std::min(at_, text_.size())).starts_with(word); }
  void advance(std::size_t count) { at_ = std::min(at_ + count, text_.size()); }

  void skip_blank() {
    while (peek() == ' ' || peek() == '\t') ++at_;
  }

  // Spaces, line breaks and comments.
  void skip_blank_lines() {
    for (;;) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (c == '#') {
        skip_to_line_end();
      } else {
        return;
      }
    }
  }

  void skip_to_line_end() {
    while (!at_end() && text_[at_] != '\n') ++at_;
  }

  void skip_line() {
    skip_to_line_end();
    advance(1);
  }

  // A basic or literal string, on one line or several; false when it does
  // not end.
  bool skip_string() {
    const char quote = peek();
    const bool basic = quote == '"';
    const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
    if (looking_at(triple)) {
      advance(3);
      while (!at_end()) {
        if (basic && text_[at_] == '\\') {
          advance(2);
        } else if (looking_at(triple)) {
          advance(3);
          // Up to two quotes more belong to the string.
          for (int extra = 0; extra < 2 && peek() == quote; ++extra) ++at_;
          return true;
        } else {
          ++at_;
        }
      }
      return false;
    }
    ++at_;
    while (!at_end() && text_[at_] != '\n') {
      if (basic && text_[at_] == '\\') {
        advance(2);
      } else if (text_[at_++] == quote) {
        return true;
      }
    }
    return false;
  }

  // The number of parts of the key at the cursor, `depth` parts deep
  // already; nothing when it cannot be read or goes past the limit (then
  // `fault_` is set).
  std::optional<std::size_t> key(std::size_t depth) {
    std::size_t parts = 0;
    for (;;) {
      skip_blank();
      const std::size_t begin = at_;
      const char c = peek();
      if (c == '"' || c == '\'') {
        if (!skip_string()) return std::nullopt;
      } else if (is_bare_key_byte(c)) {
        while (is_bare_key_byte(peek())) ++at_;
      } else {
        return std::nullopt;
      }
      ++parts;
      if (depth + parts > limit_) {
        fault_ = DeepKey{statement_, begin, at_};
        return std::nullopt;
      }
      skip_blank();
      if (peek() != '.') return parts;
      ++at_;
    }
  }

  // The value at the cursor, the value of a key `depth` parts deep. Nested
  // values are followed with a stack of their own, not by recursion.
  void value(std::size_t depth) {
    std::vector<Container> open;
    Step step = Step::Value;
    for (;;) {
      switch (step) {
        case Step::Value: {
          if (open.empty()) {
            skip_blank();
          } else {
            skip_blank_lines();
          }
          const char c = peek();
          if (c == '[' || c == '{') {
            // Deeper than this the reader refuses the value itself.
            if (open.size() == limit_) return;
            ++at_;
            open.push_back({c == '[', depth});
            step = Step::Item;
          } else if (c == '"' || c == '\'') {
            if (!skip_string()) return;
            step = Step::AfterValue;
          } else {
            const std::size_t begin = at_;
            while (!at_end() && !ends_scalar(text_[at_])) ++at_;
            if (at_ == begin) return;
            step = Step::AfterValue;
          }
          break;
        }
        case Step::Item: {  // after an opening bracket or a comma
          skip_blank_lines();
          const Container& inner = open.back();
          if (peek() == (inner.array ? ']' : '}')) {
            ++at_;
            open.pop_back();
            step = Step::AfterValue;
          } else if (inner.array) {
            depth = inner.depth;
            step = Step::Value;
          } else {
            const std::optional<std::size_t> parts = key(inner.depth);
            if (!parts) return;
            skip_blank();
            if (peek() != '=') return;
            ++at_;
            depth = inner.depth + *parts;
            step = Step::Value;
          }
          break;
        }
        case Step::AfterValue: {
          if (open.empty()) return;
          skip_blank_lines();
          if (peek() == ',') {
            ++at_;
            step = Step::Item;
          } else if (peek() == (open.back().array ? ']' : '}')) {
            ++at_;
            open.pop_back();
          } else {
            return;
          }
          break;
        }
      }
    }
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t at_ = 0;
  std::size_t statement_ = 0;
  std::optional<DeepKey> fault_;
};

}  // namespace

std::optional<DeepKey> find_deep_key(std::string_view text, std::size_t limit) {
  return KeyDepthScan(text, limit).run();
}

}  // namespace quorvane::config
