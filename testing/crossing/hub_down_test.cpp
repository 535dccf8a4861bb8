// Till A cut off from the hub takes the whole bill of an order it opened
// (the hub-down road) while the hub adds a Water to its copy: once the link
// is back the sale stands, the bill keeps what the sale paid for, and the
// Water is due as a part of its own on both devices, which pays the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/service/bill/payments.hpp"

namespace crossing {
namespace {

constexpr std::string_view kOneBill = R"({"mode":"none"})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";

TEST(HubDown, ADishAddedOnTheHubWhileTheCutOffTillTookTheWholeBillIsDueAfterIt) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  outlet.cut(true);
  const Outcome paid = till.settle(kOneBill, "all", R"([{"modeOfPayment":"Card","amount":"128.80","reference":"a"}])");
  ASSERT_TRUE(paid.ok) << paid.text;
  const Outcome added = hub.update(R"([{"op":"add","line":{"line_id":"L9","item_code":"WATER","qty":"1"}}])");
  ASSERT_TRUE(added.ok) << added.text;
  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  const std::string due =
      "split {\"mode\":\"none\"} (locked); total 132.25 paid 128.80 due 3.45; paid parts [all]; all paid 128.80 "
      "L1x1=68.00 L2x1=21.00 L3x1=20.00 L4x1=3.00; shared due 3.45 L9x1=3.00";
  EXPECT_EQ(hub.bill_shown(), due);
  EXPECT_EQ(till.bill_shown(), due);
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "open");
  // The rules pay what is due by the road the bill screen offers (the
  // part of its own), which pays the order on both devices.
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
}

// Dishes Till A added to its own order while cut off wait in its queue when
// the link comes back: Till A's payment of its share sends them first, so
// the hub prices the bill Till A showed, and the share is taken at the
// amount Till A asked for.
TEST(HubDown, ATillsShareOfItsOwnOrderSendsTheDishesItAddedCutOffFirst) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  outlet.cut(true);
  const Outcome added = till.update(R"([{"op":"add","line":{"line_id":"L9","item_code":"LABAN","qty":"2"}}])");
  ASSERT_TRUE(added.ok) << added.text;
  outlet.cut(false);
  // The hub hears that Till A has changes of O-1 still to send.
  ASSERT_TRUE(till.r().report_queue());
  auto view = till.bill(kEqual);
  ASSERT_TRUE(view) << view.error().message;
  const auto share = restaurant_core::bill::part_amount(*view, "part-1");
  ASSERT_TRUE(share);
  const std::string amount = pos_core::money::fmt(*share, 2);
  ASSERT_NE(amount, "64.40");

  const Outcome paid = till.settle(
      kEqual, "part-1", R"([{"modeOfPayment":"Card","amount":")" + amount + R"(","reference":"slip 1"}])");
  ASSERT_TRUE(paid.ok) << paid.text;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_NE(hub.bill_shown().find("L9x2"), std::string::npos) << hub.bill_shown();
  EXPECT_EQ(hub.bill_shown(), till.bill_shown());
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
}

// The hub's check of a sale priced on a copy the hub lacks: while Till A's
// last queue report names changes of the order still to send, the refusal
// says so; otherwise it names the amount due on the hub.
TEST(HubDown, TheHubNamesChangesStillToSendRatherThanAnAmountTheTillNeverShowed) {
  struct Case {
    bool reported;
    std::string words;
  };
  const std::vector<Case> cases = {
      {true, "Till A has changes to this order that have not reached the outlet hub yet. Try again in a moment"},
      {false, "Payments 131.10 do not match the amount due 128.80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported ? "reported" : "not reported");
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    SampleTill& hub = outlet.main();
    SampleTill& till = *outlet.paired();
    till.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    const restaurant_core::service::payments::Caller caller{std::string(kTillA), "Till A"};
    ASSERT_TRUE(hub.r().hub_queue_report(
        caller, pos_core::json::parse(c.reported ? R"({"unsent":["O-1"]})" : R"({"unsent":[]})").value()));
    const auto checked = hub.r().hub_bill_check(
        caller, pos_core::json::parse(R"({"local_id":"O-1","request":{"orderLocalId":"O-1","split":{"mode":"none"}},)"
                                      R"("part_id":"all","cart":{"lines":[]},"payments":"131.10","credit":"0",)"
                                      R"("sale_id":"sale-1","modes":"Card"})")
                    .value());
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message.find(c.words), std::string::npos) << checked.error().message;
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  }
}

// The hub voids Till A's order while Till A, cut off, adds a dish to it and
// takes both equal shares by card: once the link is back the hub refuses the
// queued dish for good (the order is void), yet the money reaches the hub
// rather than waiting behind the refusal, so each tender stands once (the
// hub keeps money taken on a void order as a problem on both devices).
TEST(HubDown, SalesOfAnOrderTheHubVoidedReachTheHubPastItsRefusedChange) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  outlet.cut(true);
  const Outcome added = till.update(R"([{"op":"add","line":{"line_id":"L9","item_code":"LABAN","qty":"2"}}])");
  ASSERT_TRUE(added.ok) << added.text;
  const Outcome voided = hub.void_order(fmt::format(R"(,"reason":"Guest left","approved_by":"{}","approver_pin":"{}")",
                                                    kManager, kManagerPin) +
                                        hub.refunds_shown());
  ASSERT_TRUE(voided.ok) << voided.text;
  std::vector<Tender> took;
  for (const std::string part : {"part-1", "part-2"}) {
    auto view = till.bill(kEqual);
    ASSERT_TRUE(view) << view.error().message;
    const auto share = restaurant_core::bill::part_amount(*view, part);
    ASSERT_TRUE(share) << part;
    const std::string amount = pos_core::money::fmt(*share, 2);
    const std::string slip = "slip " + part;
    const Outcome paid = till.settle(
        kEqual, part, R"([{"modeOfPayment":"Card","amount":")" + amount + R"(","reference":")" + slip + R"("}])");
    ASSERT_TRUE(paid.ok) << paid.text;
    took.push_back({"Till A", "Card", amount, slip});
  }
  outlet.cut(false);
  (void)outlet.sync();

  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND state <> 'done'"),
            0);
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "void");
  EXPECT_EQ(tenders_stand_once(outlet, took), std::vector<std::string>{});
  // The refused dish waits for a manager on Till A, who dismisses it. It is
  // kept with the hub's kind of the refusal, a conflict, which is what let
  // the sales go on; the problem shows the hub's words.
  const std::string refused =
      till.text("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND state = 'blocked'");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(till.text("SELECT last_error_code FROM sync_outbox WHERE event_id = '" + refused + "'"), "conflict");
  auto problems = till.r().sync_problems();
  ASSERT_TRUE(problems) << problems.error().message;
  auto shown = std::find_if(problems->begin(), problems->end(),
                            [&](const restaurant_core::views::SyncProblem& p) { return p.event_id == refused; });
  ASSERT_NE(shown, problems->end());
  EXPECT_TRUE(shown->refused_by_hub);
  EXPECT_TRUE(shown->dismissible);
  EXPECT_FALSE(shown->held_back);
  ASSERT_TRUE(shown->error);
  EXPECT_TRUE(shown->error->starts_with("Conflict: order O-1 is void")) << *shown->error;
  auto dismissed = till.r().dismiss_sync_event(refused, kManager, kManagerPin, "voided on the hub");
  ASSERT_TRUE(dismissed) << dismissed.error().message;
  EXPECT_EQ(money_rules(outlet, &took), std::vector<std::string>{});
}

}  // namespace
}  // namespace crossing
