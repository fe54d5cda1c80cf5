#pragma once
// How a decoder describes the value it met where another was expected, as
// in "invalid type: integer `5`, expected a string". TOML and JSON decoding
// share these words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::decode {

// A quoted text shown whole.
inline constexpr std::size_t kWhole = std::string_view::npos;

class Found {
 public:
  enum class Kind : std::uint8_t {
    Null,      // "null"
    Unit,      // "unit value"
    Boolean,   // "boolean `true`"
    Unsigned,  // "integer `7`"
    Signed,    // "integer `-7`"
    Float,     // "floating point `2.5`"
    Char,      // "character `x`"
    String,    // "string \"x\""
    Sequence,  // "sequence"
    Map,       // "map"
  };

  static Found null() { return Found(Kind::Null); }
  static Found unit() { return Found(Kind::Unit); }
  static Found boolean(bool value);
  static Found unsigned_integer(std::uint64_t value);
  static Found signed_integer(std::int64_t value);
  static Found floating(double value);
  static Found character(char32_t value);
  // Quoted whole, as a configuration file's report shows it; or, where the
  // text is a peer's and the error goes to the log, only its first
  // `quoted_bytes` (whole characters) and how many bytes were left out.
  static Found string(std::string_view text, std::size_t quoted_bytes = kWhole);
  static Found sequence() { return Found(Kind::Sequence); }
  static Found map() { return Found(Kind::Map); }

  Kind kind() const { return kind_; }
  // The description used inside error messages.
  std::string describe() const;

 private:
  explicit Found(Kind kind) : kind_(kind) {}

  Kind kind_;
  bool boolean_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0;
  char32_t char_ = 0;
  std::string_view text_;  // borrowed: describe() before the source goes away
  std::size_t quoted_bytes_ = kWhole;
};

// `text` in double quotes with quotes, backslashes and control characters
// escaped (\" \\ \n \r \t \0, others as \u{1b}).
std::string quoted(std::string_view text);

}  // namespace quorvane::decode
