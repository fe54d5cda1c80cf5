/*
 * Builds the text form of an AppError chain. The outermost message comes first; after a blank line
 * and "Caused by:", each cause follows on its own line. A single cause is indented four spaces.
 * Several causes are numbered from 0, with the number right-aligned in five columns.
 */
#include "agents/common/src/app_error.hpp"

#include <fmt/format.h>

namespace quorvane {

namespace {

// Appends `text`, indenting every line after its first by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // When no line break is left, substr(start, npos) takes the rest of the text.
    out.append(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return;
    out += '\n';
    out.append(indent);
    start = end + 1;
  }
}

}  // namespace

std::string AppError::report() const {
  std::string out = chain_.front();
  if (chain_.size() == 1) return out;
  out += "\n\nCaused by:";
  const std::size_t causes = chain_.size() - 1;
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    out += '\n';
    if (causes == 1) {
      out += "    ";
      append_indented(out, chain_[i], "    ");
    } else {
      // The prefix "    0: " is seven characters wide, so continuation lines get seven spaces and
      // stay aligned under the cause's text.
      fmt::format_to(std::back_inserter(out), "{:>5}: ", i - 1);
      append_indented(out, chain_[i], "       ");
    }
  }
  return out;
}

}  // namespace quorvane
