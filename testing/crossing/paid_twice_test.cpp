// Till A cut off takes Bill 2 of its own order from its copy (the hub-down
// road) while the hub takes both bills itself: once the link is back, the
// order Till A reads and the bill it shows agree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"

namespace crossing {
namespace {

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";

TEST(PaidTwice, TillAsOrderAndBillAgreeAfterTheHubPaidWhatTillATookCutOff) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  const Outcome paid = till.settle(kByItem, "bill-2", R"([{"modeOfPayment":"Card","amount":"125.35","reference":"a"}])");
  ASSERT_TRUE(paid.ok) << paid.text;
  // Till A does not answer: the hub takes the bill only on a manager's
  // override, whose words say Till A may have taken money.
  const Outcome asked = hub.settle(kByItem, "bill-2", R"([{"modeOfPayment":"Card","amount":"125.35","reference":"b"}])");
  ASSERT_FALSE(asked.ok);
  EXPECT_NE(asked.text.find("may have taken money for this order"), std::string::npos) << asked.text;
  auto granted = hub.r().override_order_hold(kOrder, kManager, kManagerPin, "The guest at G1 is leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  const Outcome two = hub.settle(kByItem, "bill-2", R"([{"modeOfPayment":"Card","amount":"125.35","reference":"b"}])");
  ASSERT_TRUE(two.ok) << two.text;
  const Outcome one = hub.settle(kByItem, "bill-1", R"([{"modeOfPayment":"Card","amount":"3.45","reference":"c"}])");
  ASSERT_TRUE(one.ok) << one.text;
  outlet.cut(false);
  outlet.sync();
  // Till A keeps Bill 2 as its own sale paid it, and Bill 1 as the hub paid
  // it: the order it reads paid has nothing due on its bill. That Bill 2
  // was paid on both devices is the relay's refusal of Till A's invoice,
  // listed on both.
  const std::string paid_bill =
      "split {\"mode\":\"item\",\"bills\":2,\"assign\":{\"L1\":1,\"L2\":1,\"L3\":1,\"L4\":0},\"shares\":{}} "
      "(locked); total 128.80 paid 128.80 due 0.00; paid parts [bill-1,bill-2]; bill-1 paid 3.45 L4x1=3.00; bill-2 "
      "paid 125.35 L1x1=68.00 L2x1=21.00 L3x1=20.00";
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(hub.bill_shown(), paid_bill);
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(till.bill_shown(), paid_bill);
  for (SampleTill* device : {&hub, &till}) {
    const auto refused = device->r().relay_refusals_here();
    ASSERT_TRUE(refused) << refused.error().message;
    EXPECT_EQ(refused->size(), 1u);
  }
  // Bill 2 stays paid on Till A by its own sale.
  EXPECT_EQ(till.text("SELECT json_extract(paid_json, '$.\"bill-2\"') = (SELECT local_id FROM sales_invoice) FROM "
                      "rest_bill"),
            "1");
}

}  // namespace
}  // namespace crossing
