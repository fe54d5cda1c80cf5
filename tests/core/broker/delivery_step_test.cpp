// The alert consumer's two decisions about a delivery: what its body
// becomes, and what the broker is told once the event has been handed on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/evaluated_body.hpp"
#include "tools/quorvane-core/src/broker/delivery_step.hpp"

namespace quorvane::broker {
namespace {

using testing::Body;

TEST(DeliveryStep, AnEvaluatedBodyBecomesItsAlert) {
  // With an id of its own: without one each decoding makes up another.
  const std::string body =
      Body().set("symbol", R"("NVDA")").add("alert_id", R"("5f0c6a9e-8d2b-4c1e-9a7f-3b2d1e0c9a8b")").text();
  const Result<consumer::ConsumerEvent, std::string> event = decode_delivery(body);
  ASSERT_TRUE(event) << event.error();
  const auto* evaluated = std::get_if<consumer::ConsumerEvent::Evaluated>(&event->payload);
  ASSERT_NE(evaluated, nullptr);
  const Result<EvaluatedAlert, EvaluatedAlertError> expected = EvaluatedAlert::from_json(body);
  ASSERT_TRUE(expected);
  EXPECT_EQ(evaluated->alert, *expected);
  EXPECT_EQ(evaluated->alert.enriched.base.symbol, "NVDA");
}

TEST(DeliveryStep, AnUndecodableBodyGivesTheDecodersText) {
  struct Case {
    const char* name;
    std::string body;
    // Checked word for word where given; otherwise the decoder's own text.
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"not JSON", "not json", "expected ident at line 1 column 2"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"a required key missing", Body().erase("symbol").text(), std::nullopt},
      {"trailing garbage", Body().text() + " x", std::nullopt},
      {"a JSON array", "[1,2]", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<consumer::ConsumerEvent, std::string> event = decode_delivery(c.body);
    ASSERT_FALSE(event);
    const Result<EvaluatedAlert, EvaluatedAlertError> decoded = EvaluatedAlert::from_json(c.body);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(event.error(), decoded.error().text());
    if (c.text) {
      EXPECT_EQ(event.error(), *c.text);
    }
  }
}

TEST(DeliveryStep, OnlyADeliveredEventIsAcknowledged) {
  struct Case {
    async::SendStatus sent;
    Settlement settlement;
  };
  for (const Case& c :
       {Case{async::SendStatus::Sent, Settlement::Ack}, Case{async::SendStatus::Closed, Settlement::Leave},
        Case{async::SendStatus::Cancelled, Settlement::Leave}}) {
    SCOPED_TRACE(static_cast<int>(c.sent));
    EXPECT_EQ(settlement_after_send(c.sent), c.settlement);
  }
}

}  // namespace
}  // namespace quorvane::broker
