#pragma once
// How deep the keys of a TOML text nest, found before the TOML reader sees
// the text. The reader builds one table per part of a dotted key or table
// header and walks that chain recursively (and so does its destructor), so
// a key of some ten thousand parts overflows the stack. Its own depth limit
// covers arrays and inline tables only.
//
// The scan is a small tokenizer of its own: it knows strings, comments,
// table headers, dotted keys, inline tables and arrays, and nothing else
// of TOML; a line it cannot read is skipped, for the reader to refuse.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane::config {

// A key part that nests deeper than the limit.
struct DeepKey {
  // Where the line of the table header or key/value pair holding it
  // starts (its first non-blank byte): the text before it is whole
  // statements.
  std::size_t statement = 0;
  // The bytes of the first part past the limit.
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const DeepKey&, const DeepKey&) = default;
};

// The first key part in `text` (in file order) whose depth exceeds `limit`.
// A part's depth counts the parts before it in its own key, those of the
// table header it sits under and those of the keys of the inline tables
// that enclose it; arrays add nothing.
std::optional<DeepKey> find_deep_key(std::string_view text, std::size_t limit);

}  // namespace quorvane::config
