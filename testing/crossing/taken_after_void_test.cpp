// Till A, cut off from the hub, takes the Water of its own order O-1 (3.45
// by card) from its copy while the hub's manager voids the order there.
// When the link comes back the hub takes the sale on the void order and
// puts it before its manager as a bill check; Till A, whose drawer holds the
// 3.45, lists the same problem in the same words, its X counting the card
// until a manager refunds it or charges it anew and dismisses the problem,
// on each device for itself.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"

namespace crossing {
namespace {

// The Water on Bill 1, the rest on Bill 2.
constexpr std::string_view kWaterRest = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kWaterByCard = R"([{"modeOfPayment":"Card","amount":"3.45","reference":"slip 7-18"}])";

// The bill-check problems a device lists: event id and words.
std::vector<std::string> charge_problems(SampleTill& device) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems)
    if (p.kind == "charge") out.push_back(p.event_id + " | " + p.local_id + " | " + p.error.value_or(""));
  return out;
}

// What a device's X expects by mode.
std::string x_payments(SampleTill& device) {
  auto report = device.r().day_report(std::nullopt, false);
  if (!report) return "not read: " + report.error().message;
  std::string out;
  for (const auto& p : report->report.payments) out += (out.empty() ? "" : ", ") + p.label + " " + p.amount;
  return out;
}

struct VoidedWhileCut {
  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  std::vector<Tender> took;
  std::string sale, receipt;

  void arrange() {
    till.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    outlet.cut(true);
    const Outcome paid = till.settle(kWaterRest, "bill-1", kWaterByCard);
    ASSERT_TRUE(paid.ok) << paid.text;
    took.push_back({"Till A", "Card", "3.45", "slip 7-18"});
    sale = till.text("SELECT local_id FROM sales_invoice WHERE is_return = 0");
    receipt = till.text("SELECT offline_number FROM sales_invoice WHERE is_return = 0");
    // The hub has not yet counted Till A gone: its manager voids O-1.
    const Outcome voided = hub.void_order(fmt::format(R"(,"reason":"Guest left","approved_by":"{}","approver_pin":"{}")",
                                                      kManager, kManagerPin) +
                                          hub.refunds_shown());
    ASSERT_TRUE(voided.ok) << voided.text;
    outlet.cut(false);
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  }

  std::string words() const {
    return "charge:" + sale + " | O-1 | This order was void on the outlet hub before bill " + receipt +
           " of it (3.45) reached the hub: it was taken on a till that could not reach the hub. Refund it with a "
           "return, or charge what it paid for on a new order, then dismiss this";
  }
};

TEST(TakenAfterVoid, BothDevicesListTheSaleAndTillAsDrawerKeepsIt) {
  VoidedWhileCut t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(t.hub.text("SELECT status FROM rest_order"), "void");
  EXPECT_EQ(charge_problems(t.hub), std::vector<std::string>{t.words()});
  EXPECT_EQ(charge_problems(t.till), std::vector<std::string>{t.words()});
  // Each counts it among its charge problems.
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM rest_charge_check WHERE state = 'gap'"), 1);
  EXPECT_EQ(x_payments(t.till), "Card 3.45");
  EXPECT_EQ(tenders_stand_once(t.outlet, t.took), std::vector<std::string>{});
  EXPECT_EQ(money_rules(t.outlet, &t.took), std::vector<std::string>{});

  // Cut off again, Till A still lists it: the check is its own.
  t.outlet.cut(true);
  EXPECT_EQ(charge_problems(t.till), std::vector<std::string>{t.words()});
  t.outlet.cut(false);

  // Till A's manager ends it there; the money stays in Till A's drawer and
  // the hub's own check waits for the hub's manager.
  auto wrong = t.till.r().dismiss_sync_event("charge:" + t.sale, kManager, "9999", "Charged on O-2");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(charge_problems(t.till), std::vector<std::string>{t.words()});
  auto ended = t.till.r().dismiss_sync_event("charge:" + t.sale, kManager, kManagerPin, "Charged on O-2");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(charge_problems(t.till), std::vector<std::string>{});
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'charge_problem_dismissed'"), 1);
  EXPECT_EQ(x_payments(t.till), "Card 3.45");
  ASSERT_EQ(t.outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(charge_problems(t.till), std::vector<std::string>{});
  EXPECT_EQ(charge_problems(t.hub), std::vector<std::string>{t.words()});
}

}  // namespace
}  // namespace crossing
