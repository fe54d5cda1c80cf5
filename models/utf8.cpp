/*
 * Implements the UTF-8 routines around one scanner, subpart. It measures the maximal subpart at
 * the start of a text and says whether that subpart is well-formed. valid, invalid_description and
 * lossy walk a whole text subpart by subpart, while sequence_length and decode look only at its
 * start. encode and append go the other way and check nothing, so callers must give them a Unicode
 * scalar value.
 */
#include "models/utf8.hpp"

namespace quorvane::utf8 {

namespace {

// The length of the maximal subpart at the start of `text` (at least 1)
// and whether it is a complete, well-formed sequence.
struct Subpart {
  std::size_t length;
  bool complete;
};

Subpart subpart(std::string_view text) noexcept {
  // Bytes are read as unsigned so comparisons against 0x80 and above work whatever the signedness
  // of char.
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {1, true};
  std::size_t need;
  // Continuation bytes run from 0x80 to 0xBF; only the second byte's range narrows, and only for
  // four lead bytes.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // E0 needs a second byte of A0 or more, since anything lower is overlong; ED stops at 9F,
    // since anything higher would encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    // F0 needs 90 or more, since anything lower is overlong; F4 stops at 8F, since anything higher
    // exceeds U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is a one-byte
    // ill-formed subpart.
    return {1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // On failure the length is i, the bytes before the one that is missing or out of range. For
    // example, E2 82 41 gives {2, false}, so 41 starts the next subpart.
    if (i >= text.size()) return {i, false};
    const unsigned char byte = at(i);
    const bool fits = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
    if (!fits) return {i, false};
  }
  return {need + 1, true};
}

}  // namespace

std::size_t sequence_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const Subpart part = subpart(text);
  return part.complete ? part.length : 0;
}

char32_t decode(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  // C3 A9 decodes as (0x03 << 6) | 0x29 = U+00E9.
  switch (sequence_length(text)) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    // 0 is returned for empty or ill-formed input, which cannot be told apart from U+0000 without
    // sequence_length.
    default: return 0;
  }
}

// The length is chosen by magnitude alone: 0xE9 gives C3 A9, and 0x20AC gives E2 82 AC.
std::size_t encode(char32_t c, char (&out)[4]) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void append(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode(c, bytes));
}

bool valid(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII runs are the common case.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // Only non-ASCII positions pay for subpart, and the scan stops at the first ill-formed one.
    const Subpart part = subpart(text.substr(i));
    if (!part.complete) return false;
    i += part.length;
  }
  return true;
}

std::string invalid_description(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Subpart part = subpart(text.substr(i));
    if (!part.complete) {
      // A problem counts as incomplete only when the ill-formed part starts with a possible lead
      // byte (C2 to F4) and runs to the end. "ab" E2 82 gives "incomplete utf-8 byte sequence from
      // index 2", while E2 41 gives "invalid utf-8 sequence of 1 bytes from index 0". Only the
      // first problem is reported.
      if (i + part.length >= text.size() && static_cast<unsigned char>(text[i]) >= 0xC2 &&
          static_cast<unsigned char>(text[i]) <= 0xF4 && part.length == text.size() - i)
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(part.length) + " bytes from index " + std::to_string(i);
    }
    i += part.length;
  }
  return {};
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Subpart part = subpart(text.substr(i));
    if (part.complete) {
      out.append(text.substr(i, part.length));
    } else {
      // Each ill-formed subpart becomes one U+FFFD (EF BF BD), so E2 82 41 becomes U+FFFD followed
      // by "A".
      out.append("\xEF\xBF\xBD");
    }
    i += part.length;
  }
  return out;
}

}  // namespace quorvane::utf8
