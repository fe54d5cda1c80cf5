#pragma once
// What the driver calls of the alert display. The program's display draws
// the table; tests record the calls.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/quorvane-core/src/row/alert_row.hpp"

namespace quorvane::display {

class DriverDisplay {
 public:
  virtual ~DriverDisplay() = default;
  virtual void print_legend() = 0;
  virtual void render() = 0;
  virtual void add_alert(row::AlertRow row) = 0;
  virtual void apply_news(std::string_view symbol, std::string_view headline, std::optional<std::string> time_text,
                          const std::vector<std::string>& keywords, std::optional<float> sentiment) = 0;
  virtual void clear_area() = 0;
};

}  // namespace quorvane::display
