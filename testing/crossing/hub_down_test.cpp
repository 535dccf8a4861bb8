// Till A cut off from the hub takes the whole bill of an order it opened
// (the hub-down road) while the hub adds a Water to its copy: once the link
// is back the sale stands, the bill keeps what the sale paid for, and the
// Water is due as a part of its own on both devices, which pays the order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"

namespace crossing {
namespace {

constexpr std::string_view kOneBill = R"({"mode":"none"})";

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

}  // namespace
}  // namespace crossing
