// Which characters outside text may not hand on unchanged.

#include <gtest/gtest.h>

#include "models/unsafe_code_points.hpp"

namespace quorvane::code_points {
namespace {

// Expected results of the two predicates for one code point.
struct ClassCase {
  char32_t c;
  bool control;
  bool hidden_format;
};

// Most cases come in neighbouring pairs that sit on the edges of each class range, such as
// 0x1F/0x20, 0x7E/0x7F, 0x9F/0xA0, 0x200A/0x200B, 0x2065/0x2066 and 0xFEFE/0xFEFF, so a range off
// by one fails here.
TEST(UnsafeCodePoints, ControlsAndHiddenFormatCharacters) {
  const ClassCase cases[] = {
      {0x00, true, false},    {0x0A, true, false},    {0x1B, true, false},     {0x1F, true, false},
      {0x20, false, false},   {0x7E, false, false},   {0x7F, true, false},     {0x80, true, false},
      {0x9B, true, false},    {0x9F, true, false},    {0xA0, false, false},    {0xAD, false, false},
      {0x061B, false, false}, {0x061C, false, true},  {0x200A, false, false},  {0x200B, false, true},
      {0x200F, false, true},  {0x2010, false, false}, {0x2027, false, false},  {0x2028, false, true},
      {0x2029, false, true},  {0x202A, false, true},  {0x202E, false, true},   {0x202F, false, false},
      {0x205F, false, false}, {0x2060, false, true},  {0x2061, false, false},  {0x2065, false, false},
      {0x2066, false, true},  {0x2069, false, true},  {0x206A, false, false},  {0xFEFE, false, false},
      {0xFEFF, false, true},  {0xFFFD, false, false}, {0x1F44D, false, false},
  };
  for (const auto& c : cases) {
    // The code point is printed in hex when a check fails.
    EXPECT_EQ(is_control(c.c), c.control) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_hidden_format(c.c), c.hidden_format) << std::hex << static_cast<unsigned>(c.c);
    // is_unsafe must match exactly the union of the two classes for every case.
    EXPECT_EQ(is_unsafe(c.c), c.control || c.hidden_format) << std::hex << static_cast<unsigned>(c.c);
  }
}

}  // namespace
}  // namespace quorvane::code_points
