// The hub pays Bill 2 while Till A's sale of it is on its way: Till A took
// the money once the hub accepted it, its link dropped before its invoice
// was pushed, the hub's manager released the part once Till A counted gone
// and the hub's cashier took Bill 2 by card. When Till A's invoice arrives
// the hub's relay refuses it (the part is paid there): the guest paid twice,
// and both devices list the problem, naming the order and both sales, until
// Till A gives its sale back (the void of the paid order, a refund slip) or
// the hub's manager ends it in words.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "crossing/at_acceptance.hpp"
#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "pos_core/json/value.hpp"

namespace crossing {
namespace {

namespace json = pos_core::json;

constexpr std::string_view kItemSplit = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kCard = R"([{"modeOfPayment":"Card","amount":"125.35","reference":"slip"}])";
// Another split of the same dishes: the Hammour and the Water on Bill 1.
constexpr std::string_view kByCourse = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kCourseCard = R"([{"modeOfPayment":"Card","amount":"81.65","reference":"slip-1"}])";

std::string with_manager() { return fmt::format(R"(,"approved_by":"{}","approver_pin":"{}")", kManager, kManagerPin); }

// The refused-sale problems a device lists: event id, label, words.
std::vector<std::string> refused_problems(SampleTill& device) {
  std::vector<std::string> out;
  auto problems = device.r().sync_problems();
  if (!problems) return {"not read: " + problems.error().message};
  for (const auto& p : *problems)
    if (p.kind == "held" && p.event_id.starts_with("refused:"))
      out.push_back(p.event_id + " | " + p.error.value_or("") + (p.dismissible ? " (dismissible)" : ""));
  return out;
}

struct Refused {
  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  std::string sale;     // Till A's sale's local id
  std::string receipt;  // and its number

  // The hub's cashier takes `hub_part` of `hub_split` with `hub_card` once
  // the manager ended Till A's sale.
  void arrange(std::string_view hub_split = kItemSplit, std::string_view hub_part = "bill-2",
               std::string_view hub_card = kCard) {
    auto shift = till.r().app().open_shift("200");
    ASSERT_TRUE(shift) << shift.error().message;
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    ASSERT_TRUE(till.reserve(kItemSplit, "bill-2").ok);
    const Outcome paid = till.settle(kItemSplit, "bill-2", kCard);
    ASSERT_TRUE(paid.ok) << paid.text;
    sale = till.text("SELECT local_id FROM sales_invoice WHERE is_return = 0");
    receipt = till.text("SELECT offline_number FROM sales_invoice WHERE is_return = 0");
    // Till A's link drops before its invoice is pushed; once the hub counts
    // it gone, its manager releases Bill 2 and its cashier takes it.
    outlet.cut(true);
    outlet.clock().advance(std::chrono::minutes(3));
    // The hub accepted Till A's sale: a release does not free the part, a
    // manager's end of the sale never received does, in words.
    const Outcome released = hub.override_hold("bill-2");
    ASSERT_FALSE(released.ok);
    EXPECT_NE(released.text.find("Till A may have taken 125.35 by Card for bill-2"), std::string::npos)
        << released.text;
    ASSERT_EQ(at_acceptance::end_unreceived(hub, "Till A is off the network"), "");
    const Outcome taken = hub.settle(hub_split, hub_part, hub_card);
    ASSERT_TRUE(taken.ok) << taken.text;
    // The link comes back: Till A's invoice is taken, and refused on the bill.
    outlet.cut(false);
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  }

  std::string hub_words() const {
    return "refused:" + sale + " | Till A's sale " + receipt +
           " (125.35 by Card) for bill-2 was refused: Counter 1 had paid it there (125.35 by Card). The guest paid twice: "
           "it is given back on Till A (dismissible)";
  }
  std::string till_words() const {
    return "refused:" + sale + " | The outlet hub refused this till's sale " + receipt +
           " (125.35 by Card) for bill-2: Counter 1 had paid it there (125.35 by Card). The guest paid twice: void the "
           "order on this till to give 125.35 back";
  }
};

TEST(RelayRefusal, BothDevicesListItUntilTillAGivesItsSaleBack) {
  Refused t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  // The event stays accepted; the hub's bill keeps its own sale.
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM branch_invoice WHERE local_id = '" + t.sale + "'"), 1);
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'invoice_relay_failed'"), 0);
  EXPECT_EQ(refused_problems(t.hub), std::vector<std::string>{t.hub_words()});
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{t.till_words()});
  // The problem names its order as the other problems do.
  auto listed = t.hub.r().sync_problems();
  ASSERT_TRUE(listed);
  for (const auto& p : *listed)
    if (p.event_id == "refused:" + t.sale) {
      EXPECT_EQ(p.local_id, kOrder);
      EXPECT_TRUE(p.label.starts_with("Order ")) << p.label;
      EXPECT_TRUE(p.label.ends_with(" · bill " + t.receipt)) << p.label;
    }
  // Till A alone gives it back; the hub's copy is not its to end there.
  auto on_till = t.till.r().dismiss_sync_event("refused:" + t.sale, kManager, kManagerPin, "Refunded");
  ASSERT_FALSE(on_till);
  EXPECT_EQ(on_till.error().message, "A manager ends it on the outlet hub");

  // The void of the paid order on Till A gives its sale back, with a refund.
  const Outcome given = t.till.void_order(R"(,"reason":"Paid twice")" + with_manager() + t.till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  EXPECT_EQ(t.till.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1 AND return_against_local_id = '" +
                         t.sale + "'"),
            1);
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{});
  // The return reaches the hub: its record ends there too.
  ASSERT_EQ(t.outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(refused_problems(t.hub), std::vector<std::string>{});
  EXPECT_EQ(t.hub.text("SELECT json_extract(detail_json, '$.how') FROM audit_event "
                       "WHERE event_type = 'invoice_relay_refused_ended'"),
            "given_back");
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{});
  EXPECT_EQ(money_rules(t.outlet), std::vector<std::string>{});
}

TEST(RelayRefusal, TheHubsManagerEndsItInWordsAndTillAForgetsIt) {
  Refused t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  const std::string id = "refused:" + t.sale;
  auto unsaid = t.hub.r().dismiss_sync_event(id, kManager, kManagerPin, "  ");
  ASSERT_FALSE(unsaid);
  EXPECT_EQ(unsaid.error().message, "Say why the change is dismissed");
  auto wrong = t.hub.r().dismiss_sync_event(id, kManager, "9999", "Refunded at the card terminal");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(refused_problems(t.hub), std::vector<std::string>{t.hub_words()});

  auto ended = t.hub.r().dismiss_sync_event(id, kManager, kManagerPin, "Refunded at the card terminal");
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(ended->dismissed, std::vector<std::string>{id});
  EXPECT_EQ(t.hub.text("SELECT actor || ' ' || json_extract(detail_json, '$.how') || ' ' || "
                       "json_extract(detail_json, '$.amount') || ' ' || json_extract(detail_json, '$.reason') "
                       "FROM audit_event WHERE event_type = 'invoice_relay_refused_ended'"),
            std::string(kManager) + " ended 125.35 Refunded at the card terminal");
  EXPECT_EQ(refused_problems(t.hub), std::vector<std::string>{});
  // Till A drops what the hub no longer has.
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{});
  auto again = t.hub.r().dismiss_sync_event(id, kManager, kManagerPin, "Refunded at the card terminal");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Sync problem " + id + " not found");
}

// A part is its dishes: the hub's cashier took the bill in another split
// (Bill 1 of the courses: the Hammour and the Water, 81.65) once the manager
// ended Till A's sale never received. Till A's sale of its Bill 2 (the
// Hammour, the Greek Salad and the Umm Ali) then arrives: it holds the
// Hammour the hub's sale paid, so it is not recorded as the other split's
// Bill 2 (which would read the order paid with 207.00 taken for 128.80): it
// is refused on the bill and listed on both devices until Till A gives it
// back, and the rest of the hub's split is due and paid once.
TEST(RelayRefusal, ASaleHoldingADishAnotherSplitPaidIsRefusedToo) {
  Refused t;
  t.arrange(kByCourse, "bill-1", kCourseCard);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string status =
      "SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = '" + std::string(kOrder) + "'";
  EXPECT_EQ(t.hub.text(status), "open");
  EXPECT_EQ(t.hub.count("SELECT COUNT(*) FROM rest_bill WHERE order_local_id = '" + std::string(kOrder) +
                        "' AND paid_json LIKE '%" + t.sale + "%'"),
            0);
  ASSERT_EQ(refused_problems(t.hub).size(), 1u);
  ASSERT_EQ(refused_problems(t.till).size(), 1u);
  EXPECT_TRUE(refused_problems(t.hub)[0].starts_with("refused:" + t.sale)) << refused_problems(t.hub)[0];

  const Outcome given = t.till.void_order(R"(,"reason":"Paid twice")" + with_manager() + t.till.refunds_shown());
  ASSERT_TRUE(given.ok) << given.text;
  ASSERT_EQ(t.outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(refused_problems(t.hub), std::vector<std::string>{});
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{});
  EXPECT_EQ(money_rules(t.outlet), std::vector<std::string>{});
}

// Cut off from the hub, Till A still lists what the hub told it last.
TEST(RelayRefusal, TillAKeepsTheProblemWhileTheHubCannotBeReached) {
  Refused t;
  t.arrange();
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(refused_problems(t.till), std::vector<std::string>{t.till_words()});
  t.outlet.cut(true);
  EXPECT_EQ(refused_problems(t.till), std::vector<std::string>{t.till_words()});
}

}  // namespace
}  // namespace crossing
