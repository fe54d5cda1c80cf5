#pragma once
// The scan over the plain run of a JSON string's bytes (up to its closing
// quote, an escape or a control character), shared by the reader's string
// reading and its skipping. Inline: it is the reader's innermost loop.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::json {

static_assert(std::endian::native == std::endian::little, "the string scan reads words little-endian");

// Bytes that end the plain run of a string: the quote, the backslash and
// the control characters.
inline constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// The first byte at or after `p` (before `end`) that ends a plain run of
// string bytes; ORs every byte passed over into `high`. Eight bytes at a
// time: a word holds such a byte when one of its bytes is '"' or '\\' or
// below 0x20.
inline __attribute__((always_inline)) const char* scan_plain(const char* p, const char* end, std::uint64_t& high) {
#if defined(__SSE2__)
  // Sixteen bytes at a time.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i below = _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control);  // bytes <= 0x1F
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), below);
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (stops != 0) {
      const int before = __builtin_ctz(stops);
      if ((highs & ((1u << before) - 1)) != 0) high |= 0x80;
      return p + before;
    }
    if (highs != 0) high |= 0x80;
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t quote_bits = word ^ (kOnes * '"');
    const std::uint64_t backslash_bits = word ^ (kOnes * '\\');
    const std::uint64_t stops = (((quote_bits - kOnes) & ~quote_bits) | ((backslash_bits - kOnes) & ~backslash_bits) |
                                 ((word - kOnes * 0x20) & ~word)) &
                                kHighs;
    if (stops != 0) {
      // The lowest flag marks the first stop (a borrow only ever flags
      // bytes above a real one).
      const int before = __builtin_ctzll(stops) / 8;
      if (before > 0) high |= word & (~0ULL >> (64 - 8 * before));
      return p + before;
    }
    high |= word;
    p += 8;
  }
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) {
    high |= static_cast<unsigned char>(*p);
    ++p;
  }
  return p;
}

}  // namespace quorvane::json
