// The bound of the texts that the table draws whole, each at its edge.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/support/display_rows.hpp"
#include "tools/quorvane-core/src/row/whole_cells.hpp"

namespace quorvane::row {
namespace {

using quorvane::testing::sample_row;

TEST(WholeCells, TextsOverTheBoundAreNamed) {
  struct Case {
    const char* field;
    std::function<void(AlertRow&, std::string)> set;
  };
  const Case cases[] = {
      {"symbol", [](AlertRow& r, std::string t) { r.symbol = std::move(t); }},
      {"volume_display", [](AlertRow& r, std::string t) { r.volume_display = std::move(t); }},
      {"tier_display", [](AlertRow& r, std::string t) { r.tier_display = std::move(t); }},
      {"country", [](AlertRow& r, std::string t) { r.country = std::move(t); }},
      {"float_display", [](AlertRow& r, std::string t) { r.float_display = std::move(t); }},
  };
  EXPECT_EQ(oversized_cell(sample_row()), std::nullopt);
  for (const Case& c : cases) {
    AlertRow at_bound = sample_row();
    c.set(at_bound, std::string(kWholeCellMaxBytes, 'w'));
    EXPECT_EQ(oversized_cell(at_bound), std::nullopt) << c.field;
    AlertRow over = sample_row();
    c.set(over, std::string(kWholeCellMaxBytes + 1, 'w'));
    const std::optional<OversizedCell> named = oversized_cell(over);
    ASSERT_TRUE(named) << c.field;
    EXPECT_EQ(named->field, c.field);
    EXPECT_EQ(named->bytes, kWholeCellMaxBytes + 1);
  }
}

}  // namespace
}  // namespace quorvane::row
