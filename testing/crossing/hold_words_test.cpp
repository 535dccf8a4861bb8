// The words of a bill's holds read the same on every device of the outlet.
//
// Once the hub accepted Till A's sale of Bill 2 (the Hammour, the Greek
// Salad and the Umm Ali, 125.35), the bill keeps Till A's split: the bill
// screen of the hub, of Till A and of Till B says so in the hub's words,
// amount included, and a request for another split is refused in those
// words wherever it is asked. A part asked on an order that is paid,
// closed or void is refused with the order's status, on the hub (whether
// the till that opened it answers or not) and on a paired till.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"

namespace crossing {
namespace {

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
// The Hammour and the Water on Bill 1, the rest on Bill 2.
constexpr std::string_view kByCourse = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kOneBill = R"({"mode":"none"})";

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}

std::string manager() { return fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin); }

// The bill screen's words for the split the bill keeps; "none" without.
std::string split_stays(SampleTill& device, std::string_view split) {
  auto view = device.bill(split);
  if (!view) return "no bill: " + view.error().message;
  return view->split_stays.value_or("none");
}

TEST(HoldWords, EveryDeviceReadsTheHubsWordsForTheSplitTillAsSaleKeeps) {
  SampleOutlet outlet{SampleOutlet::Kind::HubAndTwoTills};
  SampleTill& hub = outlet.main();
  SampleTill& till_a = *outlet.paired();
  SampleTill& till_b = *outlet.till_b();
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till_a.reserve(kByItem, "bill-2").ok);
  const Outcome paid = till_a.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(paid.ok) << paid.text;

  const std::string words =
      "bill-2 (125.35) is being paid on Till A by Bilal Karim: the split cannot change until it is paid or released";
  for (SampleTill* device : {&hub, &till_b}) {
    SCOPED_TRACE(device->name());
    EXPECT_EQ(split_stays(*device, kByCourse), words);
    EXPECT_EQ(split_stays(*device, kByItem), words);
  }
  // Till A's own screen shows Bill 2 paid there: its split is fixed.
  auto on_till_a = till_a.bill(kByCourse);
  ASSERT_TRUE(on_till_a) << on_till_a.error().message;
  EXPECT_TRUE(on_till_a->locked);
  // Another split asked: refused in those words on every device, by the
  // hub for a paired till. (Till A's own payment would first send its sale
  // to the hub, so it is not asked here.)
  for (SampleTill* device : {&hub, &till_b, &till_a}) {
    SCOPED_TRACE(device->name());
    const Outcome held = device->reserve(kByCourse, "bill-1");
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.text.substr(std::min(held.text.find("Conflict: "), held.text.size())), "Conflict: " + words);
    if (device == &till_a) continue;
    const Outcome taken = device->settle(kByCourse, "bill-1", card("81.65"));
    EXPECT_FALSE(taken.ok);
    EXPECT_EQ(taken.text.substr(std::min(taken.text.find("Conflict: "), taken.text.size())), "Conflict: " + words);
  }
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill_hold WHERE accepted_amount = '125.35'"), 1);
  // Once Till A's sale reached the hub, Bill 2 is paid and fixes the split:
  // no hold keeps it any more.
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  for (SampleTill* device : {&hub, &till_b}) {
    auto view = device->bill(kByItem);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(view->split_stays, std::nullopt) << device->name();
    EXPECT_TRUE(view->locked) << device->name();
  }
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

TEST(HoldWords, APartOfAnEndedOrderIsRefusedWithItsStatusOnEveryDevice) {
  enum class Asker { HubTillACut, Hub, TillB, TillA, TillACut };
  struct Ended {
    std::string_view status;
    bool (*end)(SampleTill& till_a);
  };
  const Ended ended[] = {
      {"paid", [](SampleTill& t) { return t.settle(kOneBill, "all", card("128.80")).ok; }},
      {"closed",
       [](SampleTill& t) {
         return t.settle(kOneBill, "all", card("128.80")).ok && t.close(R"(,"unsent":["L1","L2","L3","L4"])").ok;
       }},
      {"void",
       [](SampleTill& t) { return t.void_order(R"(,"reason":"Guest left")" + manager() + t.refunds_shown()).ok; }},
  };
  const struct {
    Asker asker;
    std::string_view what;
  } askers[] = {
      {Asker::HubTillACut, "the hub, Till A cut off"},
      {Asker::Hub, "the hub"},
      {Asker::TillB, "Till B"},
      {Asker::TillA, "Till A"},
      {Asker::TillACut, "Till A cut off"},
  };
  for (const Ended& e : ended) {
    for (const auto& a : askers) {
      SCOPED_TRACE(fmt::format("{} order, asked on {}", e.status, a.what));
      SampleOutlet outlet{SampleOutlet::Kind::HubAndTwoTills};
      SampleTill& till_a = *outlet.paired();
      till_a.sample_order();
      ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
      ASSERT_TRUE(e.end(till_a));
      ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
      ASSERT_EQ(outlet.main().text("SELECT status FROM rest_order"), e.status);
      SampleTill& asking = a.asker == Asker::TillB                                  ? *outlet.till_b()
                           : a.asker == Asker::TillA || a.asker == Asker::TillACut ? till_a
                                                                                   : outlet.main();
      outlet.cut(a.asker == Asker::HubTillACut || a.asker == Asker::TillACut);
      for (const auto& [split, part] : {std::pair{kOneBill, "all"}, std::pair{kByItem, "bill-2"}}) {
        SCOPED_TRACE(part);
        const Outcome held = asking.reserve(split, part);
        EXPECT_FALSE(held.ok);
        EXPECT_EQ(held.text, fmt::format("Conflict: order O-1 is {}", e.status));
      }
      // Till B's request as it reaches the hub ("bill_reserve"), whatever
      // Till B's copy says: the hub refuses it with the status too, without
      // waiting on Till A, which opened the order, for an answer.
      if (a.asker == Asker::HubTillACut) {
        const auto on_hub = outlet.main().r().hub_reserve(restaurant_core::holds::HoldRequest{
            std::string(kOrder), "all", std::string(kTillB), "Till B", std::string(kCashier), "Bilal Karim", false,
            std::nullopt});
        ASSERT_FALSE(on_hub);
        EXPECT_EQ(on_hub.error().message, fmt::format("Conflict: order O-1 is {}", e.status));
      }
      outlet.cut(false);
      EXPECT_EQ(outlet.main().count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
      EXPECT_EQ(asking.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
    }
  }
}

}  // namespace
}  // namespace crossing
