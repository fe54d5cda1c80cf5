#include "src/terminal/shown_text.hpp"

#include "models/unsafe_code_points.hpp"
#include "models/utf8.hpp"

namespace quorvane::terminal {

namespace {

enum class LineFeeds : bool { Replaced, Kept };

void append(std::string& out, std::string_view text, LineFeeds line_feeds) {
  std::size_t unchanged = 0;  // start of the bytes not yet appended
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Printable ASCII is the common case.
    if ((byte >= 0x20 && byte < 0x7F) || (byte == '\n' && line_feeds == LineFeeds::Kept)) {
      ++at;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 1 : utf8::sequence_length(text.substr(at));
    if (byte >= 0x80 && length != 0 && !code_points::is_unsafe(utf8::decode(text.substr(at, length)))) {
      at += length;
      continue;
    }
    out.append(text.substr(unchanged, at - unchanged));
    out.append(kReplacementCharacter);
    at += length == 0 ? 1 : length;
    unchanged = at;
  }
  out.append(text.substr(unchanged));
}

}  // namespace

void append_shown(std::string& out, std::string_view text) { append(out, text, LineFeeds::Replaced); }

void append_shown_lines(std::string& out, std::string_view text) { append(out, text, LineFeeds::Kept); }

std::string shown_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_shown_lines(out, text);
  return out;
}

bool write_text(Output& output, std::string_view text) { return output.write(shown_lines(text)); }

}  // namespace quorvane::terminal
