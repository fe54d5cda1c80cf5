/*
 * Parses RFC 3339 date-time text into a UTC instant and converts an instant to local time through
 * the C library. A Scanner consumes a string_view from the front. parse_rfc3339 drives it through
 * the year, month, day, a separator, the hour, minute and second, an optional fraction and a
 * required offset, and most steps skip leading Unicode white space first. Calendar, leap-second,
 * offset and year limits are checked only after the whole text has been consumed. days_from_civil
 * then turns the date into seconds since the epoch, and the offset is subtracted. Every failure is
 * a DateTime-kind error carrying one of four fixed messages.
 */
#include "models/datetime_text.hpp"

#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "models/utf8.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

Failure<decode::DecodeError> failure(std::string_view message) {
  return decode::error(std::string(message), decode::DecodeError::Kind::DateTime);
}

// The length of the Unicode white-space character at the start of `s`, or 0.
std::size_t space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c < 0x80) return 0;
  const std::size_t length = utf8::sequence_length(s);
  // A byte that starts no valid sequence counts as no space, so trimming stops there and the
  // following step reports the byte.
  if (length == 0) return 0;
  const char32_t code = utf8::decode(s);
  const bool space = code == 0x85 || code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) ||
                     code == 0x2028 || code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
  return space ? length : 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  std::string_view rest() const { return s_; }
  bool empty() const { return s_.empty(); }
  char front() const { return s_.front(); }
  void drop(std::size_t n) { s_.remove_prefix(n); }

  void trim() {
    while (const std::size_t n = space_length(s_)) s_.remove_prefix(n);
  }

  // One to `max` digits.
  decode::Decoded<std::int64_t> number(std::size_t max) {
    if (s_.empty()) return failure(kTooShort);
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < s_.size() && i < max; ++i) {
      const char c = s_[i];
      if (c < '0' || c > '9') break;
      // Rejects the digit before value * 10 + digit can exceed the int64 maximum.
      if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return failure(kOutOfRange);
      value = value * 10 + (c - '0');
    }
    if (i == 0) return failure(kInvalid);
    s_.remove_prefix(i);
    return value;
  }

  // A numeric field: white space, then its digits; `low` to `high`.
  decode::Decoded<std::int64_t> field(std::size_t max, std::int64_t low, std::int64_t high) {
    trim();
    QV_TRY_ASSIGN(const std::int64_t value, number(max));
    if (value < low || value > high) return failure(kOutOfRange);
    return value;
  }

  decode::Status literal(char c) {
    trim();
    if (s_.empty()) return failure(kTooShort);
    if (s_.front() != c) return failure(kInvalid);
    s_.remove_prefix(1);
    return {};
  }

 private:
  std::string_view s_;
};

// The year, with an optional sign (then any number of digits).
decode::Decoded<std::int64_t> parse_year(Scanner& in) {
  in.trim();
  std::int64_t year = 0;
  if (!in.empty() && (in.front() == '-' || in.front() == '+')) {
    const bool negative = in.front() == '-';
    in.drop(1);
    QV_TRY_ASSIGN(year, in.number(std::numeric_limits<std::size_t>::max()));
    if (negative) year = -year;
  } else {
    QV_TRY_ASSIGN(year, in.number(4));
  }
  if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max()) {
    return failure(kOutOfRange);
  }
  return year;
}

// The nanoseconds of ".123456789" (nine digits kept, the rest dropped).
decode::Decoded<std::int64_t> parse_fraction(Scanner& in) {
  if (in.empty() || in.front() != '.') return std::int64_t{0};
  in.drop(1);
  const std::size_t before = in.rest().size();
  QV_TRY_ASSIGN(std::int64_t value, in.number(9));
  for (std::size_t digits = before - in.rest().size(); digits < 9; ++digits) value *= 10;
  while (!in.empty() && in.front() >= '0' && in.front() <= '9') in.drop(1);
  return value;
}

// "Z", "UTC" or a signed hours-and-minutes offset, in seconds east.
decode::Decoded<std::int64_t> parse_offset(Scanner& in) {
  in.trim();
  if (in.empty()) return failure(kTooShort);
  const char first = in.front();
  if (first == 'z' || first == 'Z') {
    in.drop(1);
    return std::int64_t{0};
  }
  if (first == 'u' || first == 'U') {
    const std::string_view rest = in.rest();
    // OR-ing 0x20 lowercases the ASCII letters, so "UTC", "Utc" and "uTc" all match; any other
    // text after 'u' fails.
    if (rest.size() >= 3 && (rest[1] | 0x20) == 't' && (rest[2] | 0x20) == 'c') {
      in.drop(3);
      return std::int64_t{0};
    }
    return failure(kInvalid);
  }
  constexpr std::string_view kMinusSign = "\u2212";
  bool negative;
  if (first == '+' || first == '-') {
    negative = first == '-';
    in.drop(1);
  } else if (in.rest().substr(0, kMinusSign.size()) == kMinusSign) {
    negative = true;
    in.drop(kMinusSign.size());
  } else {
    return failure(kInvalid);
  }
  const auto two_digits = [&]() -> std::optional<std::pair<char, char>> {
    if (in.rest().size() < 2) return std::nullopt;
    return std::pair{in.rest()[0], in.rest()[1]};
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hours_digits = two_digits();
  if (!hours_digits) return failure(kTooShort);
  if (!is_digit(hours_digits->first) || !is_digit(hours_digits->second)) return failure(kInvalid);
  const std::int64_t hours = (hours_digits->first - '0') * 10 + (hours_digits->second - '0');
  in.drop(2);
  // Colons and white space between hours and minutes.
  for (;;) {
    if (!in.empty() && in.front() == ':') {
      in.drop(1);
    } else if (const std::size_t n = space_length(in.rest())) {
      in.drop(n);
    } else {
      break;
    }
  }
  const auto minutes_digits = two_digits();
  if (!minutes_digits) return failure(kTooShort);
  const auto [m1, m2] = *minutes_digits;
  if (!is_digit(m1) || !is_digit(m2)) return failure(kInvalid);
  // Minutes are limited to 00–59 by their first digit.
  if (m1 >= '6') return failure(kOutOfRange);
  const std::int64_t minutes = (m1 - '0') * 10 + (m2 - '0');
  in.drop(2);
  const std::int64_t seconds = hours * 3600 + minutes * 60;
  return negative ? -seconds : seconds;
}

bool leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  static constexpr std::int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // January and February count as months of the previous year, so a leap day falls at the end of
  // the counted year.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

decode::Decoded<UtcDateTime> parse_rfc3339(std::string_view text) {
  Scanner in(text);
  QV_TRY_ASSIGN(const std::int64_t year, parse_year(in));
  QV_TRY(in.literal('-'));
  QV_TRY_ASSIGN(const std::int64_t month, in.field(2, 1, 12));
  QV_TRY(in.literal('-'));
  QV_TRY_ASSIGN(const std::int64_t day, in.field(2, 1, 31));
  // The date-time separator is one character and is not preceded by white space.
  if (in.empty()) return failure(kTooShort);
  if (in.front() != 'T' && in.front() != 't' && in.front() != ' ') return failure(kInvalid);
  in.drop(1);
  QV_TRY_ASSIGN(const std::int64_t hour, in.field(2, 0, 23));
  QV_TRY(in.literal(':'));
  QV_TRY_ASSIGN(const std::int64_t minute, in.field(2, 0, 59));
  QV_TRY(in.literal(':'));
  QV_TRY_ASSIGN(const std::int64_t second, in.field(2, 0, 60));
  QV_TRY_ASSIGN(const std::int64_t nanosecond, parse_fraction(in));
  QV_TRY_ASSIGN(const std::int64_t offset, parse_offset(in));
  in.trim();
  if (!in.empty()) return failure(kTooLong);

  // Range checks follow the full parse, so "2023-02-30T00:00:00Z x" reports trailing input, not
  // out of range.
  if (year < kMinYear || year > kMaxYear || day > days_in_month(year, month)) return failure(kOutOfRange);
  if (second == 60) return failure(kOutOfRange);
  if (offset <= -86400 || offset >= 86400) return failure(kOutOfRange);
  const std::int64_t local = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // Example: "1970-01-01T01:00:00+01:00" gives local 3600 and offset 3600, so utc is 0.
  const std::int64_t utc = local - offset;
  static const std::int64_t kFirst = days_from_civil(kMinYear, 1, 1) * 86400;
  static const std::int64_t kLast = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;
  // The year limits also hold after the offset is applied, e.g. the last day of kMaxYear at
  // 23:00-05:00 falls beyond kLast and fails.
  if (utc < kFirst || utc > kLast) return failure(kOutOfRange);
  UtcDateTime instant;
  instant.seconds = std::chrono::sys_seconds(std::chrono::seconds(utc));
  instant.nanoseconds = static_cast<std::uint32_t>(nanosecond);
  return instant;
}

LocalDateTime to_local(const UtcDateTime& instant) {
  LocalDateTime local;
  local.seconds = instant.seconds;
  local.nanoseconds = instant.nanoseconds;
  const time_t seconds = static_cast<time_t>(instant.seconds.time_since_epoch().count());
  struct tm broken {};
  // The offset comes from tm_gmtoff; if localtime_r fails, the offset stays 0.
  if (localtime_r(&seconds, &broken) != nullptr) local.offset_seconds = static_cast<std::int32_t>(broken.tm_gmtoff);
  return local;
}

}  // namespace quorvane
