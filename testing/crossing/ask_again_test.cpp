// When the hub's answer to Till A's sale check is lost on the way (the hub
// carried the check out, the connection reset before its answer came
// back), Till A asks again with the same sale id and learns what the hub
// decided: the sale accepted, or the refusal. Only a hub still not reached
// after that sends the sale down the roads of a hub that cannot be reached.
// The money rules of the sample outlet are checked after each case.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace crossing {
namespace {

namespace hooks = restaurant_core::hooks;

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kEqual = R"({"mode":"equal","parts":2})";
constexpr std::string_view kAccepted = "SELECT COUNT(*) FROM rest_bill_hold WHERE accepted_sale IS NOT NULL";
constexpr std::string_view kKept =
    "SELECT COUNT(*) FROM rest_meta WHERE key = 'hub_withdrawals' AND value IS NOT NULL";

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}

// What runs on Till A's payment's own thread the first time it passes a
// test pause (the hub's commands, called from there as from another
// screen), then never again.
struct Meanwhile {
  std::mutex mu;
  std::string point;
  std::function<void()> run;

  static Meanwhile& get() {
    static Meanwhile m;
    return m;
  }
  void arm(std::string_view at, std::function<void()> f) {
    std::lock_guard lock(mu);
    point = at;
    run = std::move(f);
  }
  static void passed(std::string_view at) {
    std::function<void()> f;
    {
      std::lock_guard lock(get().mu);
      if (at != get().point || !get().run) return;
      f = std::move(get().run);
      get().run = nullptr;
    }
    f();
  }
};

class AskAgain : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hooks::install_pause_handler(&Meanwhile::passed); }
  static void TearDownTestSuite() { hooks::install_pause_handler(nullptr); }
  void TearDown() override { Meanwhile::get().arm("", nullptr); }

  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
};

struct Case {
  std::string_view name;
  bool tills_own_order;  // Till A opened the order (else the hub did)
  std::string_view split;
  std::string_view part;
  std::string_view amount;
  int lost;  // how many of the check's answers are lost
  bool paid;
  std::string_view refusal;  // part of Till A's refusal when not paid
  std::int64_t invoices;     // Till A's sales after the payment
};

const Case kCases[] = {
    // One answer lost: the second ask is answered "accepted" by the sale id.
    {"hub's order, one answer lost", false, kByItem, "bill-2", "125.35", 1, true, "", 1},
    {"hub's order, three answers lost", false, kByItem, "bill-2", "125.35", 3, true, "", 1},
    {"Till A's own order, one answer lost", true, kByItem, "bill-2", "125.35", 1, true, "", 1},
    // An equal share is stored on Till A's bill, not as a sale.
    {"an equal share, one answer lost", false, kEqual, "part-1", "64.40", 1, true, "", 0},
    // Every ask's answer lost: another device's order is refused as with a
    // hub that cannot be reached, nothing stored.
    {"hub's order, every answer lost", false, kByItem, "bill-2", "125.35", 4, false,
     "The outlet hub is not reachable", 0},
};

TEST(AskAgainBySaleId, ALostAnswerIsAskedAgainBySaleId) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleOutlet one{SampleOutlet::Kind::HubAndTill};
    SampleTill& h = one.main();
    SampleTill& a = *one.paired();
    if (c.tills_own_order)
      a.sample_order();
    else
      h.sample_order();
    ASSERT_EQ(one.sync(), std::vector<std::string>{});
    ASSERT_TRUE(a.reserve(c.split, c.part).ok);
    one.lose_answers("bill_check", c.lost);
    const Outcome paid = a.settle(c.split, c.part, card(c.amount));
    EXPECT_EQ(one.lost(), c.lost);
    EXPECT_EQ(paid.ok, c.paid) << paid.text;
    if (!c.refusal.empty()) {
      EXPECT_NE(paid.text.find(c.refusal), std::string::npos) << paid.text;
    }
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM sales_invoice"), c.invoices);
    // A sale stored after an ask again is an online sale, never one billed
    // from the copy.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_outbox WHERE payload_json LIKE '%billed_offline%'"), 0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND payload_json "
                      "LIKE '%accepted_sale%'"),
              c.invoices);
    if (!c.paid) {
      // The hub accepted the sale whose answers were all lost: Till A's
      // withdrawal reached it at once, and the cashier closes the payment.
      EXPECT_EQ(h.count(kAccepted), 0);
      EXPECT_EQ(a.count(kKept), 0);
      EXPECT_TRUE(a.release(c.split, c.part).ok);
    }
    EXPECT_EQ(money_rules(one), std::vector<std::string>{});
    // Once Till A's money reached the hub, no acceptance stands there.
    EXPECT_EQ(h.count(kAccepted), 0);
  }
}

// The hub's manager released Till A's reservation and the hub took Bill 2
// before Till A's check; the hub's refusal of that check is lost: asked
// again, Till A learns "bill-2 is already paid" instead of taking the road
// of a hub it cannot reach. 125.35 is taken once.
TEST_F(AskAgain, ALostRefusalIsLearntAsARefusal) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Outcome released, taken;
  Meanwhile::get().arm(hooks::kSettleBeforeSale, [&] {
    released = hub.override_hold("bill-2");
    taken = hub.settle(kByItem, "bill-2", card("125.35"));
    outlet.lose_answers("bill_check", 1);
  });
  const Outcome paid = till.settle(kByItem, "bill-2", card("125.35"));
  EXPECT_TRUE(released.ok) << released.text;
  EXPECT_TRUE(taken.ok) << taken.text;
  EXPECT_EQ(outlet.lost(), 1);
  EXPECT_FALSE(paid.ok);
  EXPECT_NE(paid.text.find("bill-2 is already paid"), std::string::npos) << paid.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(till.count(kKept), 0);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

}  // namespace
}  // namespace crossing
