// Buffered content: what the tape keeps of a value, and how it is read back.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "models/json/held_members.hpp"
#include "models/json/reader.hpp"
#include "models/json/tape.hpp"

namespace quorvane::json {
namespace {

// Reads one value onto the tape. A failure is recorded without stopping the test and yields a
// default TapeValue, so later checks still run.
TapeValue read_whole(Tape& tape, Reader& reader) {
  auto value = tape.read(reader);
  EXPECT_TRUE(value.ok()) << (value.ok() ? "" : reader.locate(value.error()).message);
  return value.ok() ? *value : TapeValue();
}

// Number kind follows the written form. Plain digits are Unsigned, or Signed with a minus, even
// "-0". Integers past the u64 maximum or below the i64 minimum become Float, as do any fraction or
// exponent, even 1E2. Underflow gives a signed zero instead of failing.
TEST(Tape, NumbersKeepTheKindOfTheirWrittenForm) {
  struct Case {
    std::string_view text;
    Number::Type type;
    std::string_view found;
  };
  const Case cases[] = {
      {"0", Number::Type::Unsigned, "integer `0`"},
      {"-0", Number::Type::Signed, "integer `0`"},
      {"18446744073709551615", Number::Type::Unsigned, "integer `18446744073709551615`"},
      {"18446744073709551616", Number::Type::Float, "floating point `18446744073709552000.0`"},
      {"-9223372036854775808", Number::Type::Signed, "integer `-9223372036854775808`"},
      {"-9223372036854775809", Number::Type::Float, "floating point `-9223372036854776000.0`"},
      {"1.0", Number::Type::Float, "floating point `1.0`"},
      {"1E2", Number::Type::Float, "floating point `100.0`"},
      {"-0.0", Number::Type::Float, "floating point `-0.0`"},
      {"1e20", Number::Type::Float, "floating point `100000000000000000000.0`"},
      {"1e-7", Number::Type::Float, "floating point `0.0000001`"},
      {"2.5e-1", Number::Type::Float, "floating point `0.25`"},
      {"1e-400", Number::Type::Float, "floating point `0.0`"},
      {"-1e-400", Number::Type::Float, "floating point `-0.0`"},
      {"0e99999999999", Number::Type::Float, "floating point `0.0`"},
      {"1e-99999999999", Number::Type::Float, "floating point `0.0`"},
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    Tape tape;
    const TapeValue value = read_whole(tape, reader);
    ASSERT_EQ(value.kind(), Kind::Number) << c.text;
    EXPECT_EQ(value.take_number()->type, c.type) << c.text;
    EXPECT_EQ(value.found().describe(), c.found) << c.text;
  }
}

// The tape keeps duplicate keys and arrival order, and size() counts members, 4 here with "b"
// twice. The tab in "x\ty" is escaped again when described.
TEST(Tape, ObjectsKeepEveryMemberInArrivalOrder) {
  const std::string_view text = R"({"b":1,"a":[true,null],"b":"x\ty","c":{}})";
  Reader reader(text);
  Tape tape;
  const TapeValue root = read_whole(tape, reader);
  ASSERT_EQ(root.kind(), Kind::Object);
  EXPECT_EQ(root.size(), 4u);
  // Members are read as next_key then value(). end({}) succeeds once next_key has reported no
  // more.
  TapeObject members = root.object();
  std::vector<std::string> keys;
  std::vector<std::string> found;
  std::string_view key;
  while (*members.next_key(key)) {
    keys.emplace_back(key);
    found.push_back(members.value().found().describe());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c"}));
  EXPECT_EQ(found, (std::vector<std::string>{"integer `1`", "sequence", "string \"x\\ty\"", "map"}));
  EXPECT_TRUE(members.end({}).ok());
}

// An unescaped string is a view into the input: "plain" begins two octets in, after [ and the
// quote. The input therefore has to outlive such values. Escaped strings come back decoded.
TEST(Tape, StringsWithoutEscapesStayInTheText) {
  const std::string_view text = R"(["plain","esc\u0041ped"])";
  Reader reader(text);
  Tape tape;
  TapeArray elements = read_whole(tape, reader).array();
  ASSERT_TRUE(*elements.next_element());
  const std::string_view plain = *elements.value().take_string();
  EXPECT_EQ(plain, "plain");
  EXPECT_EQ(plain.data(), text.data() + 2);
  ASSERT_TRUE(*elements.next_element());
  EXPECT_EQ(*elements.value().take_string(), "escAped");
  EXPECT_FALSE(*elements.next_element());
}

// end() on a tape array compares the total count with how many were taken: 3 against 1, then
// against 2. It can be called again after taking more elements.
TEST(Tape, UnreadElementsAreInvalidLength) {
  Reader reader("[[1,2,3],[4,5]]");
  Tape tape;
  TapeArray outer = read_whole(tape, reader).array();
  ASSERT_TRUE(*outer.next_element());
  TapeArray first = outer.value().array();
  ASSERT_TRUE(*first.next_element());
  EXPECT_EQ(first.end({}).error().message, "invalid length 3, expected 1 element in sequence");
  ASSERT_TRUE(*first.next_element());
  EXPECT_EQ(first.end({}).error().message, "invalid length 3, expected 2 elements in sequence");
  // The outer array steps over the inner one whatever was read of it.
  ASSERT_TRUE(*outer.next_element());
  EXPECT_EQ(outer.value().size(), 2u);
  EXPECT_FALSE(*outer.next_element());
}

// clear() empties the tape between texts. Each round's numbers and decoded strings must come out
// right despite the reuse.
TEST(Tape, IsReusedFromMessageToMessage) {
  Tape tape;
  for (int round = 0; round < 3; ++round) {
    tape.clear();
    const std::string text = "{\"n\":" + std::to_string(round) + ",\"s\":\"\\u0041" + std::to_string(round) + "\"}";
    Reader reader(text);
    TapeObject members = read_whole(tape, reader).object();
    std::string_view key;
    ASSERT_TRUE(*members.next_key(key));
    EXPECT_EQ(members.value().take_number()->u, static_cast<std::uint64_t>(round));
    ASSERT_TRUE(*members.next_key(key));
    EXPECT_EQ(*members.value().take_string(), "A" + std::to_string(round));
  }
}

TEST(HeldMembers, HoldsBackWhatTheRecordDoesNotClaim) {
  const std::string_view text = R"({"own":1,"x\u0041":[1],"own2":"a","y":{"z":null},"xA":2})";
  Reader reader(text);
  Tape tape;
  ASSERT_EQ(*reader.peek(), Kind::Object);
  TextObject members = *reader.begin_object();
  HeldMembers held(members, tape);
  std::string_view key;
  std::vector<std::string> own;
  while (*held.next_key(key)) {
    if (key.substr(0, 3) == "own") {
      own.emplace_back(key);
      ASSERT_TRUE(reader.skip_value().ok());
    } else {
      ASSERT_TRUE(held.skip_value().ok());
    }
  }
  // The underlying object is ended by the caller once iteration finishes.
  ASSERT_TRUE(members.end({}).ok());
  EXPECT_EQ(own, (std::vector<std::string>{"own", "own2"}));
  const TapeValue rest = held.held();
  EXPECT_EQ(rest.size(), 3u);
  TapeObject pairs = rest.object();
  std::vector<std::string> keys;
  while (*pairs.next_key(key)) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"xA", "y", "xA"}));
}

// Holding copies a value onto the tape, so it counts against the depth allowance. {"deep": is 8
// columns, so its 127th array fails at column 135.
TEST(HeldMembers, HeldValuesCountAgainstTheDepthAllowance) {
  const std::string text = "{\"deep\":" + std::string(127, '[') + std::string(127, ']') + "}";
  Reader reader(text);
  Tape tape;
  ASSERT_EQ(*reader.peek(), Kind::Object);
  TextObject members = *reader.begin_object();
  HeldMembers held(members, tape);
  std::string_view key;
  ASSERT_TRUE(*held.next_key(key));
  const decode::Status status = held.skip_value();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(reader.locate(status.error()).message, "recursion limit exceeded at line 1 column 135");
}

}  // namespace
}  // namespace quorvane::json

namespace quorvane::json {
namespace {

// Floats are read through a fast path for short decimals; every literal
// must read exactly as a correctly rounding conversion reads it.
TEST(Numbers, FloatsAreCorrectlyRounded) {
  // A fixed seed makes every run generate the same literals.
  std::mt19937_64 random(20240305);
  const auto digits = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  for (int round = 0; round < 200000; ++round) {
    std::string literal;
    if (random() % 2) literal += '-';
    // Literals have 1–20 integer digits with no leading zero unless single. A 1–20 digit fraction
    // appears three times in four, and an exponent of 0–39 with an optional sign appears when
    // there is no fraction or one time in three otherwise. So every literal is a Float.
    const int integer_digits = 1 + static_cast<int>(random() % 20);
    std::string integer = digits(integer_digits);
    if (integer.size() > 1 && integer[0] == '0') integer[0] = '1';
    literal += integer;
    const bool fraction = random() % 4 != 0;
    if (fraction) literal += "." + digits(1 + static_cast<int>(random() % 20));
    if (!fraction || random() % 3 == 0) {
      literal += random() % 2 ? 'e' : 'E';
      const int sign = static_cast<int>(random() % 3);
      if (sign == 1) literal += '-';
      if (sign == 2) literal += '+';
      literal += std::to_string(random() % 40);
    }
    Reader reader(literal);
    const auto number = reader.take_number();
    ASSERT_TRUE(number.ok()) << literal;
    ASSERT_EQ(number->type, Number::Type::Float) << literal;
    double expected = 0;
    // std::from_chars is the correctly rounding reference. Comparing bits also catches signed zero
    // and last-bit differences.
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(number->f), std::bit_cast<std::uint64_t>(expected)) << literal;
  }
}

}  // namespace
}  // namespace quorvane::json
