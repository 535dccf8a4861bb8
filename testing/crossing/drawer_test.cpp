// Till A takes equal share 1 of the hub's O-1 (2 equal parts of 64.40) in cash, then
// stops; once the hub counts it gone its manager releases Till A's hold and
// the hub takes share 2 by card, making the bill's one invoice with both
// tenders. Each device's X report and the expected amounts of its shift
// count what its own drawer took: the hub the card, Till A the cash.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "restaurant_core/service/day/day_close.hpp"

namespace crossing {
namespace {

constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";

// What the till's day screen shows of its drawer: its shift's expected
// amounts, and the X report's payments and expected cash.
std::string drawer_of(SampleTill& till) {
  auto status = till.r().day_status();
  if (!status) return "day status: " + status.error().message;
  if (!status->shift || !status->report) return "no shift";
  std::string out = "expected";
  for (const auto& e : status->shift->expected) out += " " + e.mode_of_payment + " " + e.amount;
  out += "; X";
  for (const auto& p : status->report->payments) out += " " + p.label + " " + p.amount;
  out += "; X expected";
  for (const auto& e : status->report->expected) out += " " + e.mode_of_payment + " " + e.amount;
  return out + "; cash " + status->report->expected_cash;
}

TEST(Drawers, EachDeviceCountsTheShareItTookOfABillInvoicedOnTheOther) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
  const Outcome first = till.settle(kEqual, "part-1", R"([{"modeOfPayment":"Cash","amount":"64.40"}])");
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const std::string a_with_share = drawer_of(till);
  const std::string hub_before = drawer_of(hub);

  // Till A is not heard of again until the hub counts it gone.
  outlet.cut(true);
  outlet.clock().advance(std::chrono::minutes(3));
  auto released = hub.r().override_bill_hold(kOrder, "equal", kManager, kManagerPin);
  ASSERT_TRUE(released) << released.error().message;
  const Outcome reserved = hub.reserve(kEqual, "part-2");
  ASSERT_TRUE(reserved.ok) << reserved.text;
  const Outcome rest =
      hub.settle(kEqual, "part-2", R"([{"modeOfPayment":"Card","amount":"64.40","reference":"slip 2"}])");
  ASSERT_TRUE(rest.ok) << rest.text;
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice_payment"), 2);
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");

  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);

  // The hub took the card, Till A the cash, before the invoice and after.
  EXPECT_EQ(drawer_of(hub),
            "expected Cash 0.00 Card 64.40; X Cash 0.00 Card 64.40; X expected Cash 0.00 Card 64.40; cash 0.00")
      << "before: " << hub_before;
  EXPECT_EQ(drawer_of(till), a_with_share);
  EXPECT_EQ(drawer_of(till),
            "expected Cash 64.40 Card 0.00; X Cash 64.40; X expected Cash 64.40 Card 0.00; cash 64.40");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

}  // namespace
}  // namespace crossing
