// The hub takes money on an order Till A opened only while Till A answers:
// before the hub sells a part of it, it asks Till A whether Till A is taking
// money for that order on its own copy. Till A cut off does not answer: the
// hub's sale waits for a manager's override whose words name the money Till
// A had taken when last heard. Till A answering and not paying lets the hub
// sell at once (and keeps Till A off its copy's road for that order a
// while); Till A holding a sale of the order that has not reached the hub
// refuses the hub's sale. The money rules hold after each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "crossing/money_rules.hpp"
#include "crossing/sample_outlet.hpp"
#include "crossing/sample_till.hpp"
#include "restaurant_core/bill/till_answers.hpp"
#include "restaurant_core/hooks/pause.hpp"

namespace crossing {
namespace {

using namespace std::chrono_literals;
namespace till_answers = restaurant_core::till_answers;
namespace hooks = restaurant_core::hooks;

constexpr std::string_view kByItem = R"({"mode":"item","bills":2,"assign":{"L1":1,"L2":1,"L3":1,"L4":0}})";

std::string card(std::string_view amount) {
  return fmt::format(R"([{{"modeOfPayment":"Card","amount":"{}","reference":"slip"}}])", amount);
}

// Till A's order O-1, known to the hub, then Till A's Bill 2 (125.35) taken
// on its copy while it is cut off.
void till_takes_bill_two_on_its_copy(SampleOutlet& outlet) {
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  const Outcome paid = till.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(paid.ok) << paid.text;
  ASSERT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice WHERE sync_state = 'queued'"), 1);
}

TEST(TillAnswers, TheCutOffTillsOrderWaitsForAnOverrideThatNamesTheMoneyItHadTaken) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till_takes_bill_two_on_its_copy(outlet);
  // The link is back for one queue report, which names what Till A took
  // that has not reached the hub; then Till A is cut off again.
  outlet.cut(false);
  ASSERT_TRUE(till.r().report_queue());
  outlet.cut(true);

  const auto asked = std::chrono::steady_clock::now();
  const Outcome refused = hub.settle(kByItem, "bill-1", card("3.45"));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, till_answers::kAnswerBound);
  EXPECT_EQ(refused.ok, false);
  EXPECT_EQ(refused.text,
            "Till A does not answer the outlet hub and may have taken money for this order: it had taken "
            "125.35 for it when last heard. Take the bill on Till A once it is back, or a manager overrides with a "
            "PIN and a reason");
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice"), 0);

  auto granted = hub.r().override_order_hold(kOrder, kManager, kManagerPin, "The guest at G1 is leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_TRUE(*granted);
  const Outcome sold = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(sold.ok) << sold.text;

  // Each bill was paid once, Bill 2 on Till A, Bill 1 on the hub.
  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
  // One sale on each device: the hub's own and Till A's relayed.
  EXPECT_EQ(hub.text("SELECT group_concat(rounded_total, ' ') FROM (SELECT rounded_total FROM branch_invoice "
                     "ORDER BY CAST(rounded_total AS REAL))"),
            "3.45 125.35");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// The hub's Pay reserves the part, then sells it: a silent Till A is waited
// for once per payment, asked again only after a payment's time, and not
// again while the manager's override stands.
TEST(TillAnswers, TheHubWaitsForASilentTillOncePerPaymentAndNotAfterTheOverride) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  const std::string silent =
      "Till A does not answer the outlet hub and may have taken money for this order: it had taken nothing for it "
      "when last heard. Take the bill on Till A once it is back, or a manager overrides with a PIN and a reason";
  using Clock = std::chrono::steady_clock;

  // The reservation waits out the bound; the sale right after it does not.
  auto began = Clock::now();
  EXPECT_EQ(hub.reserve(kByItem, "bill-1"), (Outcome{false, silent}));
  EXPECT_GE(Clock::now() - began, till_answers::kAnswerBound);
  began = Clock::now();
  EXPECT_EQ(hub.settle(kByItem, "bill-1", card("3.45")), (Outcome{false, silent}));
  EXPECT_LT(Clock::now() - began, till_answers::kAnswerBound);

  // A payment later Till A is asked again.
  outlet.clock().advance(till_answers::kSilentFor);
  began = Clock::now();
  EXPECT_EQ(hub.settle(kByItem, "bill-1", card("3.45")), (Outcome{false, silent}));
  EXPECT_GE(Clock::now() - began, till_answers::kAnswerBound);
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice"), 0);

  // After the manager's override, neither the reservation nor the sale
  // waits, moments later or a payment later.
  auto granted = hub.r().override_order_hold(kOrder, kManager, kManagerPin, "The guest at G1 is leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_TRUE(*granted);
  began = Clock::now();
  ASSERT_EQ(hub.reserve(kByItem, "bill-1"), (Outcome{true, "reserved"}));
  const Outcome first = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_LT(Clock::now() - began, till_answers::kAnswerBound);
  outlet.clock().advance(till_answers::kSilentFor);
  began = Clock::now();
  ASSERT_EQ(hub.reserve(kByItem, "bill-2"), (Outcome{true, "reserved"}));
  const Outcome second = hub.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_LT(Clock::now() - began, till_answers::kAnswerBound);
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");

  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(till.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Heard from again (its queue report), Till A is asked again at once.
TEST(TillAnswers, ASilentTillHeardFromAgainIsAskedAgain) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  EXPECT_FALSE(hub.settle(kByItem, "bill-1", card("3.45")).ok);
  outlet.cut(false);
  ASSERT_TRUE(till.r().report_queue());
  // Asked, Till A answers it is not taking money: the hub sells.
  const Outcome sold = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(sold.ok) << sold.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

TEST(TillAnswers, TheTillAnsweringAndNotPayingLetsTheHubSellAtOnceAndWaitsOnItsCopy) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});

  const auto asked = std::chrono::steady_clock::now();
  const Outcome sold = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(sold.ok) << sold.text;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, till_answers::kAnswerBound);

  // Till A told the hub it was not taking money for O-1: cut off at once,
  // it does not take the bill on its copy while the hub may be taking it.
  outlet.cut(true);
  const Outcome waits = till.settle(kByItem, "bill-2", card("125.35"));
  EXPECT_EQ(waits, (Outcome{false, "Conflict: " + std::string(till_answers::kHubTakes)})) << waits.text;
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  outlet.clock().advance(till_answers::kHubTakesFor);
  const Outcome later = till.settle(kByItem, "bill-2", card("125.35"));
  ASSERT_TRUE(later.ok) << later.text;

  outlet.cut(false);
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

TEST(TillAnswers, TheTillHoldingASaleNotYetAtTheHubRefusesTheHubsSale) {
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till_takes_bill_two_on_its_copy(outlet);
  // The link is back; Till A's sale waits in its queue.
  outlet.cut(false);

  const Outcome refused = hub.settle(kByItem, "bill-1", card("3.45"));
  EXPECT_EQ(refused, (Outcome{false, "Till A is taking money for this order on its own (125.35 taken "
                                     "there that has not reached the outlet hub): take the bill on Till A"}));
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // No manager's override lets the hub past a till that answers it is
  // taking the money.
  auto granted = hub.r().override_order_hold(kOrder, kManager, kManagerPin, "The guest at G1 is leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  EXPECT_FALSE(hub.settle(kByItem, "bill-1", card("3.45")).ok);
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM sales_invoice WHERE sync_state = 'queued'"), 1);

  // Once Till A's sale is at the hub, the hub takes the rest at once.
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const Outcome rest = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(rest.ok) << rest.text;
  EXPECT_EQ(hub.text("SELECT status FROM rest_order"), "paid");
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

// Holds Till A's payment the first time its thread passes the armed point,
// until released.
struct PaymentHeld {
  std::mutex mu;
  std::condition_variable cv;
  std::string point;
  std::thread::id payment;
  bool held = false, released = false;
};
PaymentHeld& payment_held() {
  static PaymentHeld h;
  return h;
}
void on_pause(std::string_view point) {
  PaymentHeld& h = payment_held();
  std::unique_lock lock(h.mu);
  if (std::this_thread::get_id() != h.payment || point != h.point || h.held) return;
  h.held = true;
  h.cv.notify_all();
  h.cv.wait(lock, [&] { return h.released; });
}

TEST(TillAnswers, ATillPayingOnItsCopyWhenAskedRefusesTheHubsSale) {
  hooks::install_pause_handler(&on_pause);
  SampleOutlet outlet(SampleOutlet::Kind::HubAndTill);
  SampleTill& hub = outlet.main();
  SampleTill& till = *outlet.paired();
  till.sample_order();
  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  outlet.cut(true);
  PaymentHeld& h = payment_held();
  {
    std::lock_guard lock(h.mu);
    h.point = hooks::kSettleBeforeSale;
  }
  Outcome paid, refused;
  std::thread payment([&] {
    {
      std::lock_guard lock(h.mu);
      h.payment = std::this_thread::get_id();
    }
    paid = till.settle(kByItem, "bill-2", card("125.35"));
    std::lock_guard lock(h.mu);
    h.released = true;
    h.cv.notify_all();
  });
  bool reached = false;
  {
    std::unique_lock lock(h.mu);
    reached = h.cv.wait_for(lock, 60s, [&] { return h.held || h.released; }) && h.held;
  }
  if (reached) {
    // Till A's sale from its copy is under way when the link comes back
    // and the hub asks.
    outlet.cut(false);
    refused = hub.settle(kByItem, "bill-1", card("3.45"));
  }
  {
    std::lock_guard lock(h.mu);
    h.released = true;
  }
  h.cv.notify_all();
  payment.join();
  hooks::install_pause_handler(nullptr);
  ASSERT_TRUE(reached) << "Till A's payment never reached " << hooks::kSettleBeforeSale;
  EXPECT_EQ(refused, (Outcome{false, "Till A is taking money for this order on its own: take the bill on Till A"}));
  EXPECT_EQ(hub.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  ASSERT_TRUE(paid.ok) << paid.text;

  ASSERT_EQ(outlet.sync(), std::vector<std::string>{});
  const Outcome rest = hub.settle(kByItem, "bill-1", card("3.45"));
  ASSERT_TRUE(rest.ok) << rest.text;
  EXPECT_EQ(money_rules(outlet), std::vector<std::string>{});
}

}  // namespace
}  // namespace crossing
