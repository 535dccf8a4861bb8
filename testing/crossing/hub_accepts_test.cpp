// Between the outlet hub and Till A the hub decides first who takes a bill's
// money: Till A's sale or share is accepted by the hub before Till A stores
// it, and from then on the part is Till A's alone until its money reaches
// the hub. Each case holds Till A's payment at one point of its road (a
// test pause), lets the hub's manager or cashier act there, then lets Till
// A go on; the money rules of the sample outlet are checked after each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
// Other splits of the same four dishes: the Hammour and the Water on Bill 1
// (81.65), and the Water on Bill 2 (3.45).
constexpr std::string_view kByCourse = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1,"L4":0}})";
constexpr std::string_view kWaterLast = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":0,"L3":0,"L4":1}})";
constexpr auto kBound = std::chrono::seconds(60);

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}

// Thrown on Till A's command's thread where it is killed.
struct Killed {};

// Holds the thread that armed it the first time it passes `point`, until
// released, or kills it there (`kill`: it never goes on).
class Hold {
 public:
  static Hold& get() {
    static Hold h;
    return h;
  }
  // On the test's thread, before the payment's thread starts.
  void arm(std::string_view point, bool kill = false) {
    std::lock_guard lock(mu_);
    point_ = point;
    owner_ = std::thread::id();
    held_ = released_ = false;
    kill_ = kill;
  }
  // On the payment's thread.
  void mine() {
    std::lock_guard lock(mu_);
    owner_ = std::this_thread::get_id();
  }
  void passed(std::string_view point) {
    std::unique_lock lock(mu_);
    if (std::this_thread::get_id() != owner_ || point != point_ || held_) return;
    held_ = true;
    cv_.notify_all();
    if (kill_) throw Killed{};
    cv_.wait(lock, [&] { return released_; });
  }
  bool wait_held() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return held_; });
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
      owner_ = std::thread::id();
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string point_;
  std::thread::id owner_;
  bool held_ = false, released_ = false, kill_ = false;
};

void on_pause(std::string_view point) { Hold::get().passed(point); }

// Till A's payment run on its own thread, held at `point`; `meanwhile`
// runs on the test's thread while it is held. Till A's answer.
Outcome held_at(std::string_view point, const std::function<Outcome()>& payment,
                const std::function<void()>& meanwhile) {
  Outcome paid;
  Hold::get().arm(point);
  std::thread till([&] {
    Hold::get().mine();
    paid = payment();
    Hold::get().release();
  });
  const bool held = Hold::get().wait_held();
  if (held) meanwhile();
  Hold::get().release();
  till.join();
  EXPECT_TRUE(held) << "Till A's payment never reached " << point;
  return paid;
}

class HubAccepts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hooks::install_pause_handler(&on_pause); }
  static void TearDownTestSuite() { hooks::install_pause_handler(nullptr); }

  SampleOutlet outlet{SampleOutlet::Kind::HubAndTill};
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
};

// Once the hub accepted Till A's sale of Bill 2, neither a manager's release
// of Till A's hold nor the hub's own payment of Bill 2 takes the part: the
// guest pays 125.35 once.
TEST_F(HubAccepts, AnAcceptedSaleIsTillAsUntilItsInvoiceArrives) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Outcome released, taken;
  const Outcome paid = held_at(
      hooks::kSettleAccepted, [&] { return till.settle(kByItem, "bill-2", card("125.35")); },
      [&] {
        released = hub.override_hold("bill-2");
        taken = hub.settle(kByItem, "bill-2", card("125.35"));
      });
  EXPECT_TRUE(paid.ok) << paid.text;
  EXPECT_FALSE(released.ok);
  EXPECT_NE(released.text.find("Till A is taking 125.35 by Card for bill-2 and is still connected"),
            std::string::npos)
      << released.text;
  EXPECT_FALSE(taken.ok);
  EXPECT_NE(taken.text.find("bill-2 is being paid on Till A"), std::string::npos) << taken.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// A manager's release that reaches the hub before Till A's sale is checked
// frees the part; the hub then takes it first and Till A's sale is refused
// with nothing stored there: 125.35 taken once.
TEST_F(HubAccepts, APartTheHubPaidAfterTheReleaseIsRefusedToTillA) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Outcome released, taken;
  const Outcome paid = held_at(
      hooks::kSettleBeforeSale, [&] { return till.settle(kByItem, "bill-2", card("125.35")); },
      [&] {
        released = hub.override_hold("bill-2");
        taken = hub.settle(kByItem, "bill-2", card("125.35"));
      });
  EXPECT_TRUE(released.ok) << released.text;
  EXPECT_TRUE(taken.ok) << taken.text;
  EXPECT_FALSE(paid.ok);
  EXPECT_NE(paid.text.find("bill-2 is already paid"), std::string::npos) << paid.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// The release lands before Till A's check and the hub's own payment after
// the hub accepted Till A's sale: the hub's payment is the one refused.
TEST_F(HubAccepts, TheHubsOwnPaymentAfterTheAcceptanceIsRefused) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Outcome released;
  const Outcome paid = held_at(
      hooks::kSettleBeforeSale, [&] { return till.settle(kByItem, "bill-2", card("125.35")); },
      [&] { released = hub.override_hold("bill-2"); });
  EXPECT_TRUE(released.ok) << released.text;
  EXPECT_TRUE(paid.ok) << paid.text;
  const Outcome taken = hub.settle(kByItem, "bill-2", card("125.35"));
  // Till A's invoice has not reached the hub yet: the part stays Till A's.
  EXPECT_FALSE(taken.ok) << taken.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// The link drops before the hub answered Till A's check: Till A does not
// store a sale of an order the hub opened as an online sale. The hub then
// changes the order and takes it; 128.80 plus the change is taken once.
TEST_F(HubAccepts, TheLinkCutBeforeTheCheckRefusesASaleOfTheHubsOrder) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  const Outcome paid = held_at(
      hooks::kSettleBeforeSale, [&] { return till.settle(kByItem, "bill-2", card("125.35")); },
      [&] { outlet.cut(true); });
  EXPECT_FALSE(paid.ok);
  EXPECT_NE(paid.text.find("The outlet hub is not reachable"), std::string::npos) << paid.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // The hub may have accepted the sale and lost its answer: Till A keeps
  // its withdrawal until the hub answers it, after its next queue report.
  constexpr std::string_view kKept = "SELECT COUNT(*) FROM rest_meta WHERE key = 'hub_withdrawals' AND value IS NOT NULL";
  EXPECT_EQ(till.count(kKept), 1) << paid.text << " / " << till.text("SELECT group_concat(key) FROM rest_meta");
  outlet.cut(false);
  ASSERT_TRUE(till.r().report_queue());
  EXPECT_EQ(till.count(kKept), 0);
  ASSERT_TRUE(hub.override_hold("bill-2").ok);
  ASSERT_TRUE(hub.update(R"([{"op":"qty","line_id":"L1","qty":"2"}])").ok);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// On an order Till A opened, the same cut sends the sale down the hub-down
// road: billed from Till A's copy, checked against the hub's order when it
// arrives.
TEST_F(HubAccepts, TheLinkCutBeforeTheCheckBillsTillAsOwnOrderFromItsCopy) {
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  const Outcome paid = held_at(
      hooks::kSettleBeforeSale, [&] { return till.settle(kByItem, "bill-2", card("125.35")); },
      [&] { outlet.cut(true); });
  EXPECT_TRUE(paid.ok) << paid.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 1);
  outlet.cut(false);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Till A's reads of the hub's order lost as it takes equal share 1 of the
// hub's order (its copy cannot be checked complete): the share is not taken
// from the copy without the hub, which meanwhile released Till A's hold and
// took the whole bill. The guest pays 128.80 once.
TEST_F(HubAccepts, ATillWhoseReadOfTheHubsOrderFailedTakesNoShareOfIt) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
  outlet.lose_answers("get_orders", 1000);
  Outcome released, first, second;
  const Outcome paid = held_at(
      hooks::kSettleBeforeShare, [&] { return till.settle(kEqual, "part-1", card("64.40")); },
      [&] {
        released = hub.override_hold("equal");
        first = hub.settle(kEqual, "part-1", card("64.40"));
        second = hub.settle(kEqual, "part-2", card("64.40"));
      });
  outlet.lose_answers("get_orders", 0);
  EXPECT_TRUE(released.ok) << released.text;
  EXPECT_TRUE(first.ok && second.ok) << first.text << " / " << second.text;
  EXPECT_FALSE(paid.ok) << "Till A took a share the hub never accepted";
  EXPECT_NE(paid.text.find("The outlet hub is not reachable"), std::string::npos) << paid.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_bill WHERE payments_json <> '[]'"), 0);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// An equal share the hub accepted is Till A's: the manager's release of
// Till A's equal hold and the hub's own share wait for it.
TEST_F(HubAccepts, AnAcceptedShareIsTillAsUntilItReachesTheHub) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
  Outcome released, taken;
  const Outcome paid = held_at(
      hooks::kSettleAccepted, [&] { return till.settle(kEqual, "part-1", card("64.40")); },
      [&] {
        released = hub.override_hold("equal");
        taken = hub.settle(kEqual, "part-2", card("64.40"));
      });
  EXPECT_TRUE(paid.ok) << paid.text;
  EXPECT_FALSE(released.ok) << released.text;
  EXPECT_FALSE(taken.ok) << taken.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Till A is killed once the hub accepted its sale of Bill 2 and before it
// stored it. It wrote down the sale it asked the hub to accept before it
// asked, so once it is back it withdraws that acceptance on the hub: the
// hub's manager then releases the part and its cashier takes it, and no
// acceptance outlives Till A's knowledge of it.
TEST_F(HubAccepts, ATillKilledBeforeItStoredAnAcceptedSaleWithdrawsItOnceBack) {
  constexpr std::string_view kAccepted = "SELECT COUNT(*) FROM rest_bill_hold WHERE accepted_sale IS NOT NULL";
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  Hold::get().arm(hooks::kSettleAccepted, true);
  bool killed = false;
  std::thread paying([&] {
    Hold::get().mine();
    try {
      (void)till.settle(kByItem, "bill-2", card("125.35"));
    } catch (const Killed&) {
      killed = true;
    }
  });
  EXPECT_TRUE(Hold::get().wait_held());
  paying.join();
  Hold::get().arm("");
  ASSERT_TRUE(killed);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_asked_sale"), 1);
  EXPECT_EQ(hub.count(kAccepted), 1);

  outlet.reopen_till();
  ASSERT_TRUE(till.r().report_queue());
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_asked_sale"), 0);
  EXPECT_EQ(hub.count(kAccepted), 0);
  const Outcome released = hub.override_hold("bill-2");
  EXPECT_TRUE(released.ok) << released.text;
  const Outcome taken = hub.settle(kByItem, "bill-2", card("125.35"));
  EXPECT_TRUE(taken.ok) << taken.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// A payment that ends, with a sale or without, leaves nothing asked behind.
TEST_F(HubAccepts, APaymentThatEndsLeavesNoSaleAskedBehind) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const Outcome wrong = till.settle(kByItem, "bill-2", card("120.00"));
  EXPECT_FALSE(wrong.ok);
  const Outcome paid = till.settle(kByItem, "bill-2", card("125.35"));
  EXPECT_TRUE(paid.ok) << paid.text;
  const Outcome share = till.settle(kByItem, "bill-1", card("3.45"));
  EXPECT_TRUE(share.ok) << share.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM rest_asked_sale"), 0);
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// A part is its dishes: once the hub accepted Till A's sale of Bill 2 (the
// Hammour, the Greek Salad and the Umm Ali, 125.35), the bill keeps Till
// A's split until that sale arrives. The hub's cashier splitting the bill
// another way is refused, whatever part of the other split is asked for
// and whether Till A's link is up, cut or its sale held just after the
// answer: the Hammour is never paid twice.
TEST_F(HubAccepts, AnotherSplitIsRefusedWhileTillAsSaleOfItsPartIsOnItsWay) {
  constexpr std::string_view kWho = "bill-2 (125.35) is being paid on Till A";
  constexpr std::string_view kStays = ": the split cannot change until it is paid or released";
  struct Case {
    std::string_view what, split, part, amount;
    bool cut;
  };
  const Case cases[] = {
      {"Bill 1 of the courses, link up", kByCourse, "bill-1", "81.65", false},
      {"Bill 1 of the courses, link cut", kByCourse, "bill-1", "81.65", true},
      {"Bill 2 of the courses, link cut", kByCourse, "bill-2", "47.15", true},
      {"the rest with the Water last, link cut", kWaterLast, "bill-1", "125.35", true},
      {"the whole bill, link cut", R"({"mode":"none"})", "all", "128.80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleOutlet pair{SampleOutlet::Kind::HubAndTill};
    SampleTill& on_hub = pair.main();
    SampleTill& till_a = *pair.paired();
    on_hub.sample_order();
    ASSERT_EQ(pair.sync(), std::vector<std::string>{});
    ASSERT_TRUE(till_a.reserve(kByItem, "bill-2").ok);
    const Outcome paid = till_a.settle(kByItem, "bill-2", card("125.35"));
    ASSERT_TRUE(paid.ok) << paid.text;
    pair.cut(c.cut);
    const Outcome held = on_hub.reserve(c.split, c.part);
    const Outcome taken = on_hub.settle(c.split, c.part, card(c.amount));
    EXPECT_FALSE(held.ok) << held.text;
    EXPECT_FALSE(taken.ok) << taken.text;
    if (c.part != "all")
      for (const Outcome* refused : {&held, &taken}) {
        EXPECT_NE(refused->text.find(kWho), std::string::npos) << refused->text;
        EXPECT_NE(refused->text.find(kStays), std::string::npos) << refused->text;
      }
    pair.cut(false);
    EXPECT_EQ(money_rules(pair), std::vector<std::string>{});
  }
}

// The same while Till A's sale is held just after the hub's answer, and the
// other way round: Till A pays the Water alone (Bill 1, 3.45) and the hub
// asks for the rest as Bill 1 of a split that puts the Water last.
TEST_F(HubAccepts, AnotherSplitIsRefusedAtTheHubsAnswerToTillA) {
  hub.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-1").ok);
  Outcome taken;
  const Outcome paid = held_at(
      hooks::kSettleAccepted, [&] { return till.settle(kByItem, "bill-1", card("3.45")); },
      [&] { taken = hub.settle(kWaterLast, "bill-1", card("125.35")); });
  EXPECT_TRUE(paid.ok) << paid.text;
  EXPECT_FALSE(taken.ok) << taken.text;
  EXPECT_NE(taken.text.find("bill-1 (3.45) is being paid on Till A"), std::string::npos) << taken.text;
  // Once Till A's sale arrived, the bill is paid in its split.
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const Outcome rest = hub.settle(kByItem, "bill-2", card("125.35"));
  EXPECT_TRUE(rest.ok) << rest.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Till A's payment refused (an amount that does not match) gives back its
// reservation at once: the hub splits the bill another way and takes its
// own Bill 2 (other dishes) and then the rest, each dish paid once.
TEST(RefusedPayment, TillAsRefusedPaymentEndsItsReservationAtOnce) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  ASSERT_TRUE(till.reserve(kByItem, "bill-2").ok);
  const Outcome refused = till.settle(kByItem, "bill-2", card("120.00"));
  EXPECT_EQ(refused.ok, false);
  EXPECT_NE(refused.text.find("do not match the amount due 125.35"), std::string::npos) << refused.text;
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);

  const Outcome second = hub.settle(kByCourse, "bill-2", card("47.15"));
  ASSERT_TRUE(second.ok) << second.text;
  const Outcome first = hub.settle(kByCourse, "bill-1", card("81.65"));
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// An equal share of a two-way split held or paid on Till A keeps the bill
// in two equal parts: the hub's three-way split is refused, before and
// after the share reached it, and both devices show the two parts of
// 64.40, never a share of 64.40 among three.
TEST(EqualSplitStays, TillAsShareOfTwoKeepsTheHubOffThreeEqualParts) {
  constexpr std::string_view kThree = R"({"mode":"equal","parts":3})";
  for (const bool paid : {false, true}) {
    SCOPED_TRACE(paid ? "share paid on Till A" : "share held on Till A");
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    SampleTill& hub = outlet.main();
    SampleTill& till = *outlet.paired();
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    ASSERT_TRUE(till.reserve(kEqual, "part-1").ok);
    if (paid) {
      const Outcome share = till.settle(kEqual, "part-1", card("64.40"));
      ASSERT_TRUE(share.ok) << share.text;
      ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    }
    for (const std::string_view part : {"part-1", "part-2", "part-3"}) {
      SCOPED_TRACE(part);
      EXPECT_FALSE(hub.reserve(kThree, part).ok);
      EXPECT_FALSE(hub.settle(kThree, part, card(part == "part-1" ? "42.94" : "42.93")).ok);
    }
    EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice"), 0);
    const std::string shown = hub.bill_shown();
    EXPECT_EQ(shown, till.bill_shown());
    EXPECT_EQ(shown.find("42.9"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("21.47"), std::string::npos) << shown;
    if (paid) {
      EXPECT_NE(shown.find("paid 64.40 due 64.40"), std::string::npos) << shown;
      // The equal split is finished where its first share was taken.
      const Outcome rest = till.settle(kEqual, "part-2", card("64.40"));
      ASSERT_TRUE(rest.ok) << rest.text;
      ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
      EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
    } else {
      ASSERT_TRUE(till.release(kEqual, "part-1").ok);
    }
    EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  }
}

// The hub cancels the House Account bill of Bill 1 of an order paid in
// full (Bill 2 paid on the hub, or on Till A): on both devices the order
// reads as the hub reads it, at once from the hub's own pushed change and
// after a full read, never open with nothing due.
TEST(HouseAccountCancel, TillAsCopyReadsTheBillDueAgainAsTheHub) {
  for (const bool till_pays : {false, true}) {
    SCOPED_TRACE(till_pays ? "Bill 2 paid on Till A" : "Bill 2 paid on the hub");
    SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
    SampleTill& hub = outlet.main();
    SampleTill& till = *outlet.paired();
    hub.sample_order();
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    const Outcome on_account = hub.settle(
        kByItem, "bill-1", "[]", fmt::format(R"(,"credit":{{"customerKey":"{}","amount":"3.45"}})", kNoura));
    ASSERT_TRUE(on_account.ok) << on_account.text;
    const Outcome rest = (till_pays ? till : hub).settle(kByItem, "bill-2", card("125.35"));
    ASSERT_TRUE(rest.ok) << rest.text;
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");

    const std::string sale = hub.house_account_sale();
    ASSERT_FALSE(sale.empty());
    const auto approval = hub.approval(sale);
    const Outcome cancelled = hub.cancel(sale, approval, "cancel-1");
    ASSERT_TRUE(cancelled.ok) << cancelled.text;
    const std::string hub_status = hub.text("SELECT status FROM rest_order");
    const std::string hub_bill = hub.bill_shown();
    // The order's record as the hub pushes it, read before anything else.
    till.r().refresh_from_hub({std::string(kOrder)});
    EXPECT_EQ(till.text("SELECT status FROM rest_order"), hub_status);
    EXPECT_EQ(till.bill_shown(), hub_bill);
    ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
    EXPECT_EQ(till.text("SELECT status FROM rest_order"), hub_status);
    EXPECT_EQ(till.bill_shown(), hub_bill) << "hub: " << hub_bill;
    EXPECT_EQ(outlet.copies_differ(), std::vector<std::string>{});
    EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace crossing
