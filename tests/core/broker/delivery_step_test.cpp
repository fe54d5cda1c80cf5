// The alert consumer's two decisions about a delivery: what its body
// becomes, and what the broker is told once the event has been handed on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/evaluated_body.hpp"
#include "tools/quorvane-core/src/broker/delivery_step.hpp"
#include "tools/quorvane-core/src/convert/from_evaluated.hpp"

namespace quorvane::broker {
namespace {

using testing::Body;

TEST(DeliveryStep, AnEvaluatedBodyBecomesItsAlert) {
  // With an id of its own: without one each decoding makes up another.
  const std::string body =
      Body().set("symbol", R"("NVDA")").add("alert_id", R"("5f0c6a9e-8d2b-4c1e-9a7f-3b2d1e0c9a8b")").text();
  const Result<consumer::ConsumerEvent, Refusal> event = decode_delivery(body);
  ASSERT_TRUE(event);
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
    const Result<consumer::ConsumerEvent, Refusal> event = decode_delivery(c.body);
    ASSERT_FALSE(event);
    const auto* undecodable = std::get_if<Undecodable>(&event.error());
    ASSERT_NE(undecodable, nullptr);
    const Result<EvaluatedAlert, EvaluatedAlertError> decoded = EvaluatedAlert::from_json(c.body);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(undecodable->text, decoded.error().text());
    if (c.text) {
      EXPECT_EQ(undecodable->text, *c.text);
    }
  }
}

std::string json_text(std::size_t bytes) { return "\"" + std::string(bytes, 's') + "\""; }

// The table refuses an alert with a text it draws whole over the bound; the
// consumer refuses such a delivery itself, before acknowledging it, so the
// broker dead-letters it. Refused exactly when the display would refuse
// the converted row, and named the same way.
TEST(DeliveryStep, AnAlertTheTableWouldRefuseIsRefused) {
  struct Case {
    const char* name;
    Body body;
    std::optional<row::OversizedCell> refused;
  };
  const std::size_t bound = row::kWholeCellMaxBytes;
  // "999(" and "%)" around the percentage's digits: 5e249 has 250 of them.
  const Body float_of = Body().set("float_shares", "999");
  const std::vector<Case> cases = {
      {"symbol at the bound", Body().set("symbol", json_text(bound)), std::nullopt},
      {"symbol over the bound", Body().set("symbol", json_text(bound + 1)), row::OversizedCell{"symbol", bound + 1}},
      {"symbol of 300 bytes", Body().set("symbol", json_text(300)), row::OversizedCell{"symbol", 300}},
      {"country at the bound", Body().set("country", json_text(bound)), std::nullopt},
      {"country over the bound", Body().set("country", json_text(bound + 1)), row::OversizedCell{"country", bound + 1}},
      {"float at the bound", Body(float_of).set("short_percent", "5e249"), std::nullopt},
      {"float over the bound", Body(float_of).set("short_percent", "5e250"),
       row::OversizedCell{"float_display", bound + 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = c.body.text();
    const Result<EvaluatedAlert, EvaluatedAlertError> decoded = EvaluatedAlert::from_json(body);
    ASSERT_TRUE(decoded) << decoded.error().text();
    const row::AlertRow shown = convert::from_evaluated(*decoded);
    EXPECT_EQ(row::oversized_cell(shown), c.refused);

    const Result<consumer::ConsumerEvent, Refusal> event = decode_delivery(body);
    if (!c.refused) {
      EXPECT_TRUE(event);
      continue;
    }
    ASSERT_FALSE(event);
    const auto* oversized = std::get_if<row::OversizedCell>(&event.error());
    ASSERT_NE(oversized, nullptr);
    EXPECT_EQ(*oversized, *c.refused);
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
