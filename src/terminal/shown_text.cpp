#include "src/terminal/shown_text.hpp"

#include "models/unsafe_code_points.hpp"
#include "models/utf8.hpp"

namespace quorvane::terminal {

namespace {

// A cell is one line of the table; text laid out in lines keeps its line
// feeds and tabs (a report's source line is shown as written), which move
// the cursor only as text does.
enum class Layout : bool { Cell, Lines };

bool kept_in_lines(unsigned char byte) { return byte == '\n' || byte == '\t'; }

void append(std::string& out, std::string_view text, Layout layout) {
  std::size_t unchanged = 0;  // start of the bytes not yet appended
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // Printable ASCII is the common case.
    if ((byte >= 0x20 && byte < 0x7F) || (layout == Layout::Lines && kept_in_lines(byte))) {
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

void append_shown(std::string& out, std::string_view text) { append(out, text, Layout::Cell); }

void append_shown_lines(std::string& out, std::string_view text) { append(out, text, Layout::Lines); }

std::string shown_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_shown_lines(out, text);
  return out;
}

bool write_text(Output& output, std::string_view text) { return output.write(shown_lines(text)); }

}  // namespace quorvane::terminal
