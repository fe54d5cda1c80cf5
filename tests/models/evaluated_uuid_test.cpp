// The identifier an evaluated alert gets when its body has none.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "models/random_uuid.hpp"

namespace quorvane {
namespace {

// Each of 200 draws must have the 8-4-4-4-12 layout, with hyphens at positions 8, 13, 18 and 23
// and lower-case hex digits everywhere else.
TEST(EvaluatedUuid, VersionFourShape) {
  for (int i = 0; i < 200; ++i) {
    auto drawn = random_uuid_v4();
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    const std::string& id = *drawn;
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t at = 0; at < id.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ(id[at], '-') << id;
      } else {
        EXPECT_NE(std::string("0123456789abcdef").find(id[at]), std::string::npos) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;                                          // version 0100
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // variant 10
  }
}

// 1000 draws go into a set, which keeps only distinct strings, so a size of 1000 means no two
// draws matched. Each result is dereferenced without an ok check.
TEST(EvaluatedUuid, FreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(*random_uuid_v4());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quorvane
