/*
 * Tests how AppError chains its messages and prints them. The innermost message constructs the
 * error, and each context call puts a message on the outside, so chain() lists the messages
 * outermost first. report() prints the outermost message and then "Caused by:". A single cause is
 * indented by four spaces, and several causes are numbered from 0.
 */
#include "agents/common/src/app_error.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Builds the error from the innermost message outward. For {"a","b","c"} it constructs "c", then
// calls context("b") and then context("a"). messages must hold at least one entry.
AppError chain(std::vector<std::string> messages) {
  AppError error(messages.back());
  for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) error.context(*it);
  return error;
}

TEST(AppError, ReportForm) {
  struct Case {
    std::vector<std::string> chain;  // outermost first
    std::string report;
  };
  // Further lines of a numbered cause line up under its text after "N: ", which is seven spaces in
  // the TOML case.
  const std::vector<Case> cases = {
      {{"Failed to enable raw mode"}, "Failed to enable raw mode"},
      {{"Failed to enable raw mode", "No such device or address (os error 6)"},
       "Failed to enable raw mode\n\nCaused by:\n    No such device or address (os error 6)"},
      {{"Failed to create alert consumer", "Failed to create RabbitMQ pool", "RabbitMQ error: Failed to connect: x"},
       "Failed to create alert consumer\n\nCaused by:\n    0: Failed to create RabbitMQ pool\n"
       "    1: RabbitMQ error: Failed to connect: x"},
      {{"a", "b", "c", "d"}, "a\n\nCaused by:\n    0: b\n    1: c\n    2: d"},
      // Further lines of a cause keep its indentation.
      {{"outer", "line one\nline two"}, "outer\n\nCaused by:\n    line one\n    line two"},
      {{"outer", "mid", "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nmissing field `agent`"},
       "outer\n\nCaused by:\n    0: mid\n    1: TOML parse error at line 1, column 1\n         |\n       1 | \n"
       "         | ^\n       missing field `agent`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain(c.chain).report(), c.report);
  }
}

TEST(AppError, ContextGoesOnTheOutside) {
  AppResult<int> inner = app_error("cause");
  // with_context adds to an error result from the outside, and message() then returns that
  // outermost context.
  AppResult<int> outer = with_context(std::move(inner), "context");
  ASSERT_FALSE(outer.ok());
  EXPECT_EQ(outer.error().chain(), (std::vector<std::string>{"context", "cause"}));
  EXPECT_EQ(outer.error().message(), "context");
}

}  // namespace
}  // namespace quorvane
