// Two tills (or two screens of one till) acting on one order's bill at the
// same moment, on the sample outlet with its House Accounts: the real
// program's test build (tavelo-restaurant-core-paused) holds one till's
// settlement after it read the bill and reserved its part, just before its
// sale is stored, while the other command runs; then lets it go on. The
// order of the sample (Grilled Hammour, Greek Salad, Umm Ali and Water,
// 128.80) split by item into Bill 1 (Hammour and Water, 81.65) and Bill 2
// (47.15).
//
// - On one till the order's commands take turns: a second command waits
//   (the test sees it at the till's "order_turn.waits" pause) until the
//   held settlement has stored its sale, then decides from the order as the
//   sale left it. Bill 2 paid while Bill 1's House Account bill is
//   cancelled: Bill 2 is paid, then Bill 1 is due again, Day Close lists
//   the order open, and Bill 1 taken again pays it. Bill 1 paid while the
//   order is voided: the sale stands and the void, whose dialog showed
//   nothing to give back, is refused with nothing stored.
// - A paired till paying while the hub cancels: Bill 1 is due on both.
//   On the hub the void, and a void of a dish, are refused while a paired
//   till holds Bill 1 for payment, and that till's sale stands.
// - A paired till cut off from the hub takes Bill 1 of its own order while
//   the hub voids it: when the sale reaches the hub the order keeps the
//   money taken and the hub's manager finds it among the sync problems.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::bill_of;
using hub_e2e::bill_request;
using hub_e2e::by_manager;
using hub_e2e::count_in;
using hub_e2e::floor_of;
using hub_e2e::HeldCommand;
using hub_e2e::member;
using hub_e2e::money_of;
using hub_e2e::OutletTill;
using hub_e2e::pay_by_card;
using hub_e2e::text_at;
using hub_e2e::value_of;
using hub_e2e::void_payload;
using hub_e2e::within;

constexpr std::string_view kHeldSale = restaurant_core::hooks::kSettleBeforeSale;
constexpr std::string_view kQueued = restaurant_core::hooks::kOrderTurnWaits;

// The sample order's bill in two equal parts of 64.40.
std::string in_two(std::string_view order) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","split":{"mode":"equal","parts":2}})";
}

// A share of the two by card, started on its own thread.
std::future<Answer> share_by_card(const OutletTill& till, std::string_view order, int n) {
  const std::string args = R"({"input":{"request":)" + in_two(order) + R"(,"partId":"part-)" + std::to_string(n) +
                           R"(","payments":[{"modeOfPayment":"Card","amount":"64.40","reference":"slip 3"}],)"
                           R"("printReceipt":false}})";
  return std::async(std::launch::async, [&till, args] { return till.call("settle_bill", args); });
}

// The bill in two equal parts as `till` shows it.
std::string halves_of(const OutletTill& till, std::string_view order) {
  const json::Value b = value_of(till, "quote_bill", R"({"request":)" + in_two(order) + "}");
  return "paid " + text_at(b, "paid") + " due " + text_at(b, "due") + "; paidParts " +
         json::to_string(*member(b, "paidParts"));
}

// A command of `till` started on its own thread.
std::future<Answer> call_later(const OutletTill& till, std::string command, std::string args) {
  return std::async(std::launch::async,
                    [&till, command = std::move(command), args = std::move(args)] { return till.call(command, args); });
}

// A settlement of one part by card, started on its own thread: it waits at
// the till's pause as long as the test holds it (the call's own time limit
// is longer than any hold of these tests).
std::future<Answer> settle_by_card(const OutletTill& till, std::string_view order, std::string_view part,
                                   std::string_view amount) {
  const std::string body = R"({"name":"settle_bill","args":{"input":{"request":)" + bill_request(order) +
                           R"(,"partId":")" + std::string(part) + R"(","payments":[{"modeOfPayment":"Card","amount":")" +
                           std::string(amount) + R"(","reference":"slip 9"}],"printReceipt":false}}})";
  const std::uint16_t port = till.core->port();
  const std::string token = till.core->token();
  return std::async(std::launch::async, [port, token, body] {
    auto reply = tavelo_testing::http_request(
        port, "POST", "/__tavelo__/invoke", body,
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}}, 150s);
    if (!reply) return hub_e2e::answer_of(std::unexpected(reply.error()));
    if (reply->status != 200) return hub_e2e::answer_of(std::unexpected("status " + std::to_string(reply->status)));
    return hub_e2e::answer_of(reply->body);
  });
}

// Two commands of `till` crossed: `first` started and held at its pause
// `point`; `second` started and queued behind it at the order's turn; then
// both let go. Their answers come in `out`.
struct Crossing {
  std::future<Answer> first, second;
};
void cross(const OutletTill& till, std::string_view point, const std::function<std::future<Answer>()>& first,
           const std::function<std::future<Answer>()>& second, Crossing& out) {
  const HeldCommand held(till, point);
  const HeldCommand queued(till, kQueued);
  held.arm();
  out.first = first();
  ASSERT_TRUE(held.reached()) << till.said();
  queued.arm();
  out.second = second();
  ASSERT_TRUE(queued.reached()) << till.said();
  queued.release();
  held.release();
}

// Bill 1 is due again and Bill 2 paid on `till`: the order open on the
// floor (as `status`: "open", or "billed" once paid and made due again),
// in Day Close's open orders, and the bill.
void bill_1_due_bill_2_paid(const OutletTill& till, std::string_view order, std::string_view table,
                            std::string_view status = "open") {
  const std::string open = "status " + std::string(status) + "; openOrders " + std::string(table) + " " +
                           std::string(status) + " paid 47.15";
  ASSERT_TRUE(within(30s, [&] { return floor_of(till, order) == open; })) << till.name << ": " << floor_of(till, order);
  EXPECT_EQ(bill_of(till, order),
            "paid 47.15 due 81.65 of 128.80; paidParts [\"bill-2\"]; bill-1 due 81.65; bill-2 paid 47.15")
      << till.name;
}

// Bill 1 taken again by card on `paying` pays the order, on each of `readers`.
void bill_1_taken_again(const OutletTill& paying, const std::vector<const OutletTill*>& readers,
                        std::string_view order, std::string_view table) {
  const json::Value bill_1 = pay_by_card(paying, order, "bill-1", "81.65");
  EXPECT_TRUE(member(bill_1, "settled")->as_bool());
  const std::string paid = "status paid; tablesToClear " + std::string(table) + " paid paid 128.80";
  for (const OutletTill* t : readers)
    EXPECT_TRUE(within(30s, [&] { return floor_of(*t, order) == paid; })) << t->name << ": " << floor_of(*t, order);
}

// Every till runs the headless core's test build.
class OneBillTwoTills : public hub_e2e::HouseAccountOutlet {
 protected:
  OneBillTwoTills() { outlet_.use_program(TAVELO_PAUSED_CORE); }
};

TEST_F(OneBillTwoTills, OnAStandAloneTillACancelWaitsForBill2sSaleAndLeavesBill1Due) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  std::string invoice;
  ASSERT_NO_THROW(invoice = hub_e2e::order_with_bill_1_on_account(till, "G5-1", "G5"));

  Crossing crossed;
  ASSERT_NO_FATAL_FAILURE(cross(
      till, kHeldSale, [&] { return settle_by_card(till, "G5-1", "bill-2", "47.15"); },
      [&] {
        return std::async(std::launch::async, [&] {
          hub_e2e::cancel_bill(till, invoice);
          return Answer{};
        });
      }, crossed));
  auto& paying = crossed.first;
  auto& cancelling = crossed.second;
  const Answer paid = paying.get();
  (void)cancelling.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  // Bill 2's sale came first and paid the order; the cancel then made Bill 1
  // due again.
  EXPECT_TRUE(member(paid.value, "settled")->as_bool());
  ASSERT_NO_FATAL_FAILURE(bill_1_due_bill_2_paid(till, "G5-1", "G5", "billed"));
  EXPECT_FALSE(till.call("order_close", R"({"payload":{"local_id":"G5-1"}})").ok);
  ASSERT_NO_FATAL_FAILURE(bill_1_taken_again(till, {&till}, "G5-1", "G5"));
}

TEST_F(OneBillTwoTills, OnAStandAloneTillAVoidWaitsForTheSaleAndIsThenRefusedWithNothingStored) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  ASSERT_NO_THROW(hub_e2e::sample_order(till, "G6-1", "G6"));

  // The void's dialog showed nothing to give back.
  Crossing crossed;
  ASSERT_NO_FATAL_FAILURE(cross(
      till, kHeldSale, [&] { return settle_by_card(till, "G6-1", "bill-1", "81.65"); },
      [&] { return call_later(till, "order_void", void_payload("G6-1", by_manager())); }, crossed));
  auto& paying = crossed.first;
  auto& voiding = crossed.second;
  const Answer paid = paying.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  const std::string after_sale = money_of(till);
  const Answer voided = voiding.get();
  EXPECT_FALSE(voided.ok);
  EXPECT_EQ(voided.message, "Conflict: Part of this order was paid since: look at the void again");
  EXPECT_EQ(money_of(till), after_sale);
  EXPECT_EQ(count_in(till.data(), "SELECT COUNT(*) FROM sales_invoice"), 1);
  const json::Value order = value_of(till, "get_order", R"({"localId":"G6-1"})");
  EXPECT_EQ(text_at(order, "status"), "open");
  EXPECT_EQ(text_at(order, "invoiced_total"), "81.65");
}

TEST_F(OneBillTwoTills, APairedTillPaysBill2WhileTheHubCancelsBill1AndBill1IsDueOnBoth) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  std::string invoice;
  ASSERT_NO_THROW(invoice = hub_e2e::order_with_bill_1_on_account(hub, "G5-H", "G5"));
  const std::string part_paid = "status open; openOrders G5 open paid 81.65";
  ASSERT_TRUE(within(30s, [&] { return floor_of(till, "G5-H") == part_paid; })) << floor_of(till, "G5-H");

  const HeldCommand held(till, kHeldSale);
  held.arm();
  auto paying = settle_by_card(till, "G5-H", "bill-2", "47.15");
  ASSERT_TRUE(held.reached()) << till.said();
  ASSERT_NO_FATAL_FAILURE(hub_e2e::cancel_bill(hub, invoice));
  held.release();
  const Answer paid = paying.get();
  ASSERT_TRUE(paid.ok) << paid.message;

  // The hub decides from its own bill when the sale reaches it: Bill 1 is
  // due again there and on the paired till, and the day is not closed with
  // the order paid.
  for (const OutletTill* t : {&hub, &till}) {
    SCOPED_TRACE(t->name);
    ASSERT_NO_FATAL_FAILURE(bill_1_due_bill_2_paid(*t, "G5-H", "G5"));
  }
  EXPECT_EQ(json::to_string(*member(value_of(hub, "day_status", "{}"), "tablesToClear")), "[]");
  ASSERT_NO_FATAL_FAILURE(bill_1_taken_again(till, {&till, &hub}, "G5-H", "G5"));
}

TEST_F(OneBillTwoTills, TheHubsVoidWaitsWhileAPairedTillIsPayingBill1) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  ASSERT_NO_THROW(hub_e2e::sample_order(hub, "G6-H", "G6"));
  ASSERT_TRUE(within(30s, [&] { return till.call("get_order", R"({"localId":"G6-H"})").ok; }));

  const HeldCommand held(till, kHeldSale);
  held.arm();
  auto paying = settle_by_card(till, "G6-H", "bill-1", "81.65");
  ASSERT_TRUE(held.reached()) << till.said();
  const std::string before = money_of(hub);
  const std::string busy = "Conflict: bill-1 is being paid on Till A by Amal Rahman";
  const Answer whole = hub.call("order_void", void_payload("G6-H", by_manager()));
  EXPECT_FALSE(whole.ok);
  EXPECT_EQ(whole.message, busy);
  const Answer dish = hub.call(
      "order_void", R"({"payload":{"local_id":"G6-H","line_ids":["L4"],"reason":"Guest left")" + by_manager() + "}}");
  EXPECT_FALSE(dish.ok);
  EXPECT_EQ(dish.message, busy);
  EXPECT_EQ(money_of(hub), before);
  const json::Value order = value_of(hub, "get_order", R"({"localId":"G6-H"})");
  EXPECT_EQ(text_at(order, "status"), "open");
  for (const json::Value& line : member(order, "lines")->as_array())
    EXPECT_NE(text_at(line, "status"), "cancelled") << text_at(line, "line_id");

  held.release();
  const Answer paid = paying.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  const std::string part_paid = "status open; openOrders G6 open paid 81.65";
  for (const OutletTill* t : {&hub, &till})
    EXPECT_TRUE(within(30s, [&] { return floor_of(*t, "G6-H") == part_paid; })) << t->name << ": "
                                                                               << floor_of(*t, "G6-H");
}

TEST_F(OneBillTwoTills, ASaleOfAPairedTillCutOffReachingTheHubAfterTheVoidIsShownToTheManager) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  ASSERT_NO_THROW(hub_e2e::sample_order(till, "G7-A", "G7"));
  ASSERT_TRUE(within(30s, [&] { return hub.call("get_order", R"({"localId":"G7-A"})").ok; }));

  // Till A loses the hub and takes Bill 1 of its own order from its copy;
  // meanwhile the hub's manager voids the order, nothing of it paid there.
  till_a_.relay->refuse(true);
  const json::Value taken = pay_by_card(till, "G7-A", "bill-1", "81.65");
  const std::string invoice = text_at(taken, "invoiceLocalId");
  ASSERT_FALSE(invoice.empty());
  const Answer voided = hub.call("order_void", void_payload("G7-A", by_manager()));
  ASSERT_TRUE(voided.ok) << voided.message;
  EXPECT_EQ(text_at(voided.value, "status"), "void");
  till_a_.relay->refuse(false);

  // The sale reaches the hub: the void order keeps the money taken, and the
  // manager is told.
  const auto problem = [&]() -> json::Value {
    const json::Value listed = value_of(hub, "sync_problems", "{}");
    for (const json::Value& p : listed.as_array())
      if (text_at(p, "kind") == "charge" && text_at(p, "localId") == "G7-A") return p;
    return json::Value();
  };
  ASSERT_TRUE(within(90s, [&] {
    if (problem().is_object()) return true;
    (void)till.call("sync_now");
    return false;
  })) << till.said();
  const json::Value p = problem();
  const json::Value* charge = member(p, "charge");
  ASSERT_TRUE(charge && charge->is_object()) << json::to_string(p);
  EXPECT_EQ(text_at(*charge, "orderStatus"), "void");
  EXPECT_EQ(text_at(*charge, "amount"), "81.65");
  EXPECT_NE(text_at(p, "error").find("This order was void on the outlet hub before bill"), std::string::npos)
      << text_at(p, "error");
  const json::Value order = value_of(hub, "get_order", R"({"localId":"G7-A"})");
  EXPECT_EQ(text_at(order, "status"), "void");
  EXPECT_EQ(text_at(order, "invoiced_total"), "81.65");
  EXPECT_EQ(text_at(order, "sales_invoice"), invoice);
  // The money stands on the till that took it, which lists the same
  // problem in the same words.
  EXPECT_EQ(count_in(till.data(), "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 0"), 1);
  const auto on_till = [&]() -> json::Value {
    const json::Value listed = value_of(till, "sync_problems", "{}");
    for (const json::Value& q : listed.as_array())
      if (text_at(q, "kind") == "charge" && text_at(q, "localId") == "G7-A") return q;
    return json::Value();
  };
  ASSERT_TRUE(within(30s, [&] { return on_till().is_object(); })) << till.said();
  const json::Value t = on_till();
  EXPECT_EQ(text_at(t, "eventId"), "charge:" + invoice);
  EXPECT_EQ(text_at(t, "error"), text_at(p, "error"));
}

// The other screen's change waits for Bill 2's sale, which sells what the
// bill held when it was priced; the change is then refused, since a paid
// dish stays as it was paid, and stores nothing. On the code before, the
// void went through while the sale was on its way and the guest paid 24.15
// for a dish the order no longer had.
TEST_F(OneBillTwoTills, OnAStandAloneTillADishOfBill2VoidedWhileBill2IsPaidWaitsAndIsRefused) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  ASSERT_NO_THROW(hub_e2e::sample_order(till, "G8-1", "G8"));

  Crossing crossed;
  ASSERT_NO_FATAL_FAILURE(cross(
      till, kHeldSale, [&] { return settle_by_card(till, "G8-1", "bill-2", "47.15"); },
      [&] { return call_later(till, "order_void",
                            R"({"payload":{"local_id":"G8-1","line_ids":["L2"],"reason":"Guest left")" + by_manager() +
                                "}}"); }, crossed));
  auto& paying = crossed.first;
  auto& voiding = crossed.second;
  const Answer paid = paying.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  const std::string after_sale = money_of(till);
  const Answer voided = voiding.get();
  EXPECT_FALSE(voided.ok);
  EXPECT_NE(voided.message.find("L2"), std::string::npos) << voided.message;
  EXPECT_EQ(money_of(till), after_sale);
  EXPECT_EQ(bill_of(till, "G8-1"),
            "paid 47.15 due 81.65 of 128.80; paidParts [\"bill-2\"]; bill-1 due 81.65; bill-2 paid 47.15");
  ASSERT_NO_FATAL_FAILURE(bill_1_taken_again(till, {&till}, "G8-1", "G8"));
}

// An equal share taken while the other screen voids the order: the void,
// whose dialog showed nothing to give back, waits for the share and is then
// refused, and the share stands on an open order with the rest to take. On
// the code before, the share was kept on the void order with nothing to
// give it back.
TEST_F(OneBillTwoTills, OnAStandAloneTillAVoidWaitsForAnEqualShareAndIsRefused) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  ASSERT_NO_THROW(hub_e2e::sample_order(till, "G9-1", "G9"));

  Crossing crossed;
  ASSERT_NO_FATAL_FAILURE(cross(
      till, restaurant_core::hooks::kSettleBeforeShare, [&] { return share_by_card(till, "G9-1", 1); },
      [&] { return call_later(till, "order_void", void_payload("G9-1", by_manager() + R"(,"refunds":[])")); }, crossed));
  auto& sharing = crossed.first;
  auto& voiding = crossed.second;
  const Answer shared = sharing.get();
  ASSERT_TRUE(shared.ok) << shared.message;
  const std::string after_share = money_of(till);
  const Answer voided = voiding.get();
  EXPECT_FALSE(voided.ok);
  EXPECT_EQ(voided.message, "Conflict: Part of this order was paid since: look at the void again");
  EXPECT_EQ(money_of(till), after_share);
  EXPECT_EQ(text_at(value_of(till, "get_order", R"({"localId":"G9-1"})"), "status"), "open");
  EXPECT_EQ(halves_of(till, "G9-1"), "paid 64.40 due 64.40; paidParts [\"part-1\"]");
  const Answer last = share_by_card(till, "G9-1", 2).get();
  ASSERT_TRUE(last.ok) << last.message;
  EXPECT_TRUE(member(last.value, "settled")->as_bool());
}

// A Water added on the other screen while the last equal share is taken:
// the addition waits for the share's invoice, which pays the order as its
// bill stood; the Water is then due on a road the bill screen offers, and
// the order is paid again once it is taken. On the code before, every part
// was marked paid and the order stood open with 3.45 due that no payment
// could take.
TEST_F(OneBillTwoTills, OnAStandAloneTillADishAddedWhileTheLastShareIsTakenIsDueAfterIt) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  ASSERT_NO_THROW(hub_e2e::sample_order(till, "G10-1", "G10"));
  const Answer first = share_by_card(till, "G10-1", 1).get();
  ASSERT_TRUE(first.ok) << first.message;

  Crossing crossed;
  ASSERT_NO_FATAL_FAILURE(cross(
      till, kHeldSale, [&] { return share_by_card(till, "G10-1", 2); },
      [&] { return call_later(till, "order_update",
                           R"({"payload":{"local_id":"G10-1","ops":[{"op":"add","line":{"line_id":"L9",)"
                           R"("item_code":"WATER","qty":"1","rate":"3"}}]}})"); }, crossed));
  auto& last = crossed.first;
  auto& adding = crossed.second;
  const Answer paid = last.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  EXPECT_TRUE(member(paid.value, "settled")->as_bool());
  const Answer added = adding.get();
  const json::Value order = value_of(till, "get_order", R"({"localId":"G10-1"})");
  if (!added.ok) {
    // Refused after the sale: the order stays paid by the sale of its bill.
    EXPECT_EQ(text_at(order, "status"), "paid") << added.message;
    return;
  }
  // Taken: the order is no longer paid, and the Water alone is due.
  EXPECT_NE(text_at(order, "status"), "paid");
  const json::Value whole = value_of(till, "quote_bill", R"({"request":{"orderLocalId":"G10-1","split":{"mode":"none"},)"
                                                         R"("serviceCharge":true,"tips":{}}})");
  EXPECT_EQ(text_at(whole, "due"), "3.45");
  const Answer rest = till.call("settle_bill", R"({"input":{"request":{"orderLocalId":"G10-1","split":{"mode":"none"},)"
                                               R"("serviceCharge":true,"tips":{}},"partId":"all","payments":[)"
                                               R"({"modeOfPayment":"Cash","amount":"3.45"}],"printReceipt":false}})");
  ASSERT_TRUE(rest.ok) << rest.message;
  EXPECT_EQ(text_at(value_of(till, "get_order", R"({"localId":"G10-1"})"), "status"), "paid");
}

// A paired till pays Bill 2 without reserving it first (the command allows
// it) while the hub changes the Hammour's quantity: the till holds its part
// on the hub before pricing it, so the hub's change waits for nothing and is
// refused by the hold; the sale stands as priced. On the code before, the
// till priced its copy first and the order ended paid with 78.20 never
// taken.
TEST_F(OneBillTwoTills, APairedTillsSaleHoldsItsPartBeforeThePriceAndTheHubsChangeIsRefused) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  ASSERT_NO_THROW(hub_e2e::sample_order(hub, "R1-H", "R1"));
  ASSERT_TRUE(within(30s, [&] { return till.call("get_order", R"({"localId":"R1-H"})").ok; }));

  const HeldCommand held(till, kHeldSale);
  held.arm();
  auto paying = settle_by_card(till, "R1-H", "bill-2", "47.15");
  ASSERT_TRUE(held.reached()) << till.said();
  const std::string before = money_of(hub);
  const Answer more = hub.call("order_update", R"({"payload":{"local_id":"R1-H","ops":[{"op":"qty","line_id":"L1",)"
                                               R"("qty":"2"}]}})");
  EXPECT_FALSE(more.ok);
  EXPECT_EQ(more.message, "Conflict: bill-2 is being paid on Till A by Amal Rahman");
  EXPECT_EQ(money_of(hub), before);
  held.release();
  const Answer paid = paying.get();
  ASSERT_TRUE(paid.ok) << paid.message;
  for (const OutletTill* t : {&hub, &till}) {
    SCOPED_TRACE(t->name);
    ASSERT_NO_FATAL_FAILURE(bill_1_due_bill_2_paid(*t, "R1-H", "R1"));
  }
}

// A paired till's sale whose part changed on the hub meanwhile (the hub's
// manager released its hold and voided Bill 2's Greek Salad): the hub
// checks the part against its order before the till stores the sale, which
// is refused as payments that do not match the part as it is now, nothing
// stored on either.
TEST_F(OneBillTwoTills, APairedTillsSaleOfAPartTheHubChangedMeanwhileIsRefusedWithNothingStored) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  ASSERT_NO_THROW(hub_e2e::sample_order(hub, "R2-H", "R2"));
  ASSERT_TRUE(within(30s, [&] { return till.call("get_order", R"({"localId":"R2-H"})").ok; }));

  const HeldCommand held(till, kHeldSale);
  held.arm();
  auto paying = settle_by_card(till, "R2-H", "bill-2", "47.15");
  ASSERT_TRUE(held.reached()) << till.said();
  const Answer released =
      hub.call("override_bill_hold", R"({"orderLocalId":"R2-H","partId":"bill-2","approver":")" +
                                         std::string(hub_e2e::kSampleManager) + R"(","pin":")" +
                                         std::string(hub_e2e::kSampleManagerPin) + R"("})");
  ASSERT_TRUE(released.ok) << released.message;
  const Answer salad = hub.call(
      "order_void", R"({"payload":{"local_id":"R2-H","line_ids":["L2"],"reason":"Guest left")" + by_manager() + "}}");
  ASSERT_TRUE(salad.ok) << salad.message;
  const std::string before = money_of(till);
  held.release();
  const Answer paid = paying.get();
  EXPECT_FALSE(paid.ok);
  EXPECT_EQ(paid.message.rfind("Payments 47.15 do not match the amount due ", 0), 0u) << paid.message;
  EXPECT_EQ(money_of(till), before);
  EXPECT_EQ(count_in(till.data(), "SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(count_in(hub.data(), "SELECT COUNT(*) FROM sales_invoice"), 0);
}

}  // namespace
