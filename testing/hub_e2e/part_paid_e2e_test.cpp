// A dine-in order of the sample outlet with part of its bill paid, on tills
// that are the real program (the headless core) against the in-memory site:
// G6 with Grilled Hammour 68.00, Greek Salad 21.00, Umm Ali 20.00 and Water
// 3.00 (128.80 with VAT), split by item into Bill 1 (Hammour and Water) and
// Bill 2, Bill 1 paid by card (81.65).
//
// - Voiding the rest of the order with the manager's PIN leaves nothing to
//   pay: the order is paid at once, the table waits to be cleared, Day Close
//   counts no unpaid order, the X and the sales report count what was paid;
//   clearing the table frees it. On a stand-alone till, on the outlet hub
//   and from a paired till through the hub.
// - A void of the whole order that is refused stores nothing: no return, no
//   refund, no outbox event, no audit of a refund; the X reads as before.
//   One case for each refusal the void has; then the manager's void returns
//   the card payment once, also after the sale reached the site.
// - Bill 1 put on Noura Al Harbi's House Account instead, then cancelled
//   (its invoice returned in full): Bill 1 is due again on the order's
//   figures, the floor and Day Close. Paying Bill 2 by card leaves the order
//   open; Bill 1 taken again (by card, or on another customer's account)
//   pays it, and the X adds up. Or the rest voided: the order stays open
//   with Hammour and Water due. On a stand-alone till, from a paired till
//   through the hub, and a return made on the hub read from a paired till.
//   The floor follows the return before anyone reads the bill again.
// - Both bills paid (Bill 1 on the House Account, Bill 2 by card), the order
//   paid and waiting for its table, then Bill 1 cancelled: the order is
//   billed again with Bill 1 due (81.65) on the floor, the bill and the
//   order screen, taken again by card and paid; the X adds up. On a
//   stand-alone till, cancelled on the hub and followed by a paired till
//   that does not read the bill, and cancelled on a paired till (the hub's
//   window told when the return reaches it). A closed order's bill
//   cancelled leaves it closed.
// - The hub's order paid whole on Noura's account on the hub, cancelled
//   there and paid on account again, a few times over, while a paired till
//   follows with the bill open on its screen: the paired till's floor,
//   read as fast as it answers all along, never shows the order still to
//   pay with nothing due, nor paid with anything due, and once the hub is
//   done it reads the order as the hub does (TAVELO_CANCEL_ROUNDS gives
//   another number of rounds than 6).
// - The first of three equal shares of the order with two Water more not
//   sent yet (135.70) taken on one till, which alone holds it until the last
//   share makes the bill's invoice: a dish voided, fewer of a dish or none, a
//   merge into another order, is refused on every till as a stand-alone till
//   refuses it (on a paired till that took it before anything reaches the
//   hub) and stores nothing; the rest is taken to the end. A whole-order
//   void gives the share back on the till that took it, once, or is refused
//   with the money still held.
// - The refund of a whole-order void made after the sale reached the site
//   (a return against the site's name of the sale) stands under the order's
//   channel, Dine-in, in the sales report by service provider, and the X's
//   list of bills names the order on it.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::count_in;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;
using hub_e2e::text_at;
using hub_e2e::text_in;
using hub_e2e::within;
using hub_e2e::bill_of;
using hub_e2e::bill_request;
using hub_e2e::by_manager;
using hub_e2e::floor_of;
using hub_e2e::member;
using hub_e2e::money_of;
using hub_e2e::must_ok;
using hub_e2e::kNoura;
using hub_e2e::order_with_bill_1_on_account;
using hub_e2e::order_with_bill_1_paid;
using hub_e2e::pay_by_card;
using hub_e2e::reached_the_site;
using hub_e2e::refunds_shown;
using hub_e2e::value_of;
using hub_e2e::void_payload;
using hub_e2e::cancel_bill;

constexpr std::string_view kManager = hub_e2e::kSampleManager;
constexpr std::string_view kWaiter = "chitra@olaya-bistro.test";  // Restaurant Captain
constexpr std::string_view kWaiterPin = "1357";

// The order's total on the recent orders list, or "not listed".
std::string listed_total(const OutletTill& till, std::string_view order) {
  const json::Value list = value_of(till, "list_orders", R"({"scope":"recent"})");
  for (const json::Value& o : list.as_array())
    if (text_at(o, "local_id") == order) return text_at(o, "grand_total");
  return "not listed";
}

class PartPaidOrder : public ::testing::Test {
 protected:
  SampleOutlet outlet_;
};

// The rest voided on `voiding`; the order is paid at once on it and on
// `also` (the outlet hub), the table waits to be cleared and `voiding`
// frees it.
void void_the_rest_and_clear(const OutletTill& voiding, const OutletTill& also, std::string_view order,
                             std::string_view table) {
  const OutletTill& owner = voiding;
  const json::Value voided = value_of(
      voiding, "order_void",
      R"({"payload":{"local_id":")" + std::string(order) + R"(","line_ids":["L2","L3"],"reason":"Guest left")" +
          by_manager() + "}}");
  EXPECT_EQ(text_at(voided, "status"), "paid");
  EXPECT_TRUE(member(voided, "paid_at")->is_string());
  // Nothing is left on the bill; what was paid stays paid.
  const json::Value bill = value_of(voiding, "quote_bill", R"({"request":)" + bill_request(order) + "}");
  EXPECT_EQ(text_at(bill, "due"), "0.00");
  EXPECT_EQ(text_at(bill, "paid"), "81.65");
  for (const OutletTill* t : {&voiding, &also}) {
    SCOPED_TRACE(t->name);
    EXPECT_EQ(floor_of(*t, order), "status paid; tablesToClear " + std::string(table) + " paid paid 81.65");
    EXPECT_EQ(listed_total(*t, order), "81.65");
  }
  // A paid order is not voided: its receipt is refunded with a return.
  const std::string on_voiding = money_of(voiding), on_also = money_of(also);
  const Answer whole = voiding.call("order_void", void_payload(order, by_manager()));
  EXPECT_FALSE(whole.ok);
  EXPECT_EQ(whole.message, "Conflict: order " + std::string(order) + " is paid; refund it with a return invoice");
  EXPECT_EQ(money_of(voiding), on_voiding);
  EXPECT_EQ(money_of(also), on_also);
  const json::Value closed =
      value_of(owner, "order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_EQ(text_at(closed, "status"), "closed");
  // The table takes the next guests.
  EXPECT_TRUE(owner.call("order_create", R"({"payload":{"local_id":")" + std::string(order) +
                                              R"(-next","order_type":"dine_in","table":")" + std::string(table) +
                                              R"(","items":[]}})")
                  .ok);
}

TEST_F(PartPaidOrder, VoidingTheRestOnAStandAloneTillEndsItPaidAndCountsWhatWasPaid) {
  OutletTill till{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(till));
  ASSERT_NO_THROW(order_with_bill_1_paid(till, "G6-1", "G6"));
  EXPECT_EQ(floor_of(till, "G6-1"), "status open; openOrders G6 open paid 81.65");
  ASSERT_NO_THROW(void_the_rest_and_clear(till, till, "G6-1", "G6"));

  // The X and the sales report count the card payment and the two voided dishes.
  const json::Value x = *member(value_of(till, "day_report", R"({"shiftLocalId":null,"print":false})"), "report");
  EXPECT_EQ(json::to_string(*member(x, "bills")), "1");
  EXPECT_EQ(text_at(x, "netTotal"), "81.65");
  EXPECT_EQ(json::to_string(*member(x, "voidsCount")), "2");
  EXPECT_EQ(text_at(x, "voidsAmount"), "41.00");
  EXPECT_EQ(json::to_string(*member(x, "expected")),
            R"([{"amount":"0.00","modeOfPayment":"Cash"},{"amount":"81.65","modeOfPayment":"Card"}])");
  const json::Value report = *member(value_of(till, "sales_report", R"({"input":{}})"), "report");
  const json::Value* total = member(report, "total");
  ASSERT_TRUE(total);
  EXPECT_EQ(json::to_string(*member(*total, "bills")), "1");
  EXPECT_EQ(text_at(*total, "netTotal"), "81.65");
  EXPECT_EQ(json::to_string(*member(*total, "voidsCount")), "2");
}

TEST_F(PartPaidOrder, AWholeOrderVoidRefusedOnAStandAloneTillStoresNothing) {
  OutletTill till{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(till));
  std::string invoice;
  ASSERT_NO_THROW(invoice = order_with_bill_1_paid(till, "G6-1", "G6"));
  // The sale reaches the site first: its return is then made against the
  // site's name.
  ASSERT_TRUE(reached_the_site(till, invoice)) << till.said();

  // What the void's dialog shows going back: the card payment's return.
  const std::string shown = refunds_shown(till, "G6-1");
  EXPECT_EQ(shown, R"(,"refunds":[{"mode":"Card","amount":"81.65","receipt_no":")" +
                       hub_e2e::text_in(till.data(), "SELECT offline_number FROM sales_invoice WHERE local_id = '" +
                                                         invoice + "'") +
                       R"("}])");
  struct Case {
    const char* what;
    std::string extra;
    std::string refusal;  // empty: as the order's checks word it
    std::string reason = "Guest left";
  };
  const std::vector<Case> cases = {
      {"no manager", "",
       "Conflict: order G6-1 has 81.65 taken on its bill: take the rest of the bill, or a manager voids it to "
       "refund it"},
      {"the manager's PIN mistyped", R"(,"approved_by":")" + std::string(kManager) + R"(","approver_pin":"9999")",
       "Wrong PIN"},
      {"a waiter for the manager",
       R"(,"approved_by":")" + std::string(kWaiter) + R"(","approver_pin":")" + std::string(kWaiterPin) + "\"",
       "Chitra Nair may not approve voids (needs the Restaurant Manager or System Manager role)"},
      // Refused by the order's own checks, after the receipt's return was
      // worked out.
      {"a reason longer than a void takes", by_manager() + shown, "", std::string(141, 'r')},
      {"a time that is no time", by_manager() + shown + R"(,"at":"yesterday")", ""},
      {"voided by no name", by_manager() + shown + R"(,"voided_by":7)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = money_of(till);
    const Answer refused = till.call("order_void", void_payload("G6-1", c.extra, c.reason));
    ASSERT_FALSE(refused.ok);
    if (!c.refusal.empty()) {
      EXPECT_EQ(refused.message, c.refusal);
    }
    EXPECT_EQ(money_of(till), before);
    EXPECT_EQ(floor_of(till, "G6-1"), "status open; openOrders G6 open paid 81.65");
  }

  // The manager's void returns the card payment, once.
  const std::string before = money_of(till);
  const Answer voided = till.call("order_void", void_payload("G6-1", by_manager() + shown));
  ASSERT_TRUE(voided.ok) << voided.message;
  EXPECT_EQ(text_at(voided.value, "status"), "void");
  const std::string after = money_of(till);
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("returns 1, refund rows 1,"), std::string::npos) << after;
  EXPECT_NE(after.find("refunds 1 -81.65, Cash 0.00, Card 0.00, back Card \"81.65\""), std::string::npos) << after;
  EXPECT_EQ(hub_e2e::text_in(till.data(),
                             "SELECT return_against_erp FROM sales_invoice WHERE is_return = 1"),
            hub_e2e::text_in(till.data(), "SELECT erp_name FROM sales_invoice WHERE local_id = '" + invoice + "'"));
  const Answer again = till.call("order_void", void_payload("G6-1", by_manager()));
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(count_in(till.data(), "SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 1);
}

// The sales report's channels ("providers"), each as "key: bills, refunds, amount".
std::vector<std::string> channels_of(const OutletTill& till) {
  const json::Value report = *member(value_of(till, "sales_report", R"({"input":{}})"), "report");
  std::vector<std::string> out;
  for (const json::Value& p : member(report, "providers")->as_array())
    out.push_back(text_at(p, "key") + ": " + json::to_string(*member(p, "bills")) + ", " +
                  json::to_string(*member(p, "refundsCount")) + ", " + text_at(p, "amount"));
  return out;
}

TEST_F(PartPaidOrder, AWholeVoidsRefundStandsUnderTheOrdersChannelInTheReports) {
  OutletTill till{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(till));
  std::string invoice;
  ASSERT_NO_THROW(invoice = order_with_bill_1_paid(till, "G6-1", "G6"));
  ASSERT_TRUE(reached_the_site(till, invoice)) << till.said();
  EXPECT_EQ(channels_of(till), (std::vector<std::string>{"dine_in: 1, 0, 81.65"}));

  const Answer voided = till.call("order_void", void_payload("G6-1", by_manager() + refunds_shown(till, "G6-1")));
  ASSERT_TRUE(voided.ok) << voided.message;
  ASSERT_EQ(hub_e2e::text_in(till.data(), "SELECT return_against_erp FROM sales_invoice WHERE is_return = 1"),
            hub_e2e::text_in(till.data(), "SELECT erp_name FROM sales_invoice WHERE local_id = '" + invoice + "'"));
  // The refund is Dine-in's: no channel of its own ("Other" on paper).
  EXPECT_EQ(channels_of(till), (std::vector<std::string>{"dine_in: 1, 1, 0.00"}));
  // The X lists the refund against the order.
  const json::Value x = *member(value_of(till, "day_report", R"({"shiftLocalId":null,"print":false})"), "report");
  std::vector<std::string> bills;
  for (const json::Value& b : member(x, "billList")->as_array())
    bills.push_back(text_at(b, "order") + " " + text_at(b, "orderType") + " " + text_at(b, "total") +
                    (member(b, "isReturn")->as_bool() ? " refund" : ""));
  EXPECT_EQ(bills, (std::vector<std::string>{"G6 dine_in 81.65", "G6 dine_in -81.65 refund"}));
}

TEST_F(PartPaidOrder, ThroughTheHubTheRestVoidedEndsItPaidAndARefusedWholeVoidStoresNothing) {
  OutletTill hub{"Counter 1"};
  ASSERT_NO_THROW(outlet_.set_up(hub));
  ASSERT_NO_THROW(outlet_.make_hub(hub));
  OutletTill till{"Till A"};
  ASSERT_NO_THROW(outlet_.pair(till, hub, "127.0.0.2"));

  // Bill 1 paid on the paired till.
  ASSERT_NO_THROW(order_with_bill_1_paid(till, "G6-A", "G6"));
  ASSERT_TRUE(within(30s, [&] { return floor_of(hub, "G6-A") == "status open; openOrders G6 open paid 81.65"; }))
      << floor_of(hub, "G6-A");
  // A void of the whole order is refused on both: the paired till cannot
  // return its receipt through the hub, the hub holds no receipt of it and
  // says what can be done and on which till the bill was paid.
  struct Case {
    const OutletTill* voiding;
    std::string refusal;
  };
  for (const Case& c : {Case{&till, "Conflict: order G6-A has invoices; refund them with return invoices instead"},
                        Case{&hub, "Conflict: order G6-A has a bill paid on another till (Till A): void the dishes "
                                   "not yet paid, and refund the paid bill with a return in ERPNext"}}) {
    SCOPED_TRACE(c.voiding->name);
    const std::string on_till = money_of(till), on_hub = money_of(hub);
    const Answer refused = c.voiding->call("order_void", void_payload("G6-A", by_manager()));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, c.refusal);
    EXPECT_EQ(money_of(till), on_till);
    EXPECT_EQ(money_of(hub), on_hub);
  }
  // The rest voided from the paired till through the hub.
  ASSERT_NO_THROW(void_the_rest_and_clear(till, hub, "G6-A", "G6"));
  EXPECT_EQ(text_at(value_of(hub, "get_order", R"({"localId":"G6-A"})"), "status"), "closed");

  // Bill 1 of the hub's own order paid on the hub: a paired till's whole
  // void stores nothing either, and the rest voided on the hub ends it paid.
  ASSERT_NO_THROW(order_with_bill_1_paid(hub, "G5-H", "G5"));
  {
    const std::string on_till = money_of(till), on_hub = money_of(hub);
    const Answer refused = till.call("order_void", void_payload("G5-H", by_manager()));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(money_of(till), on_till);
    EXPECT_EQ(money_of(hub), on_hub);
  }
  ASSERT_NO_THROW(void_the_rest_and_clear(hub, hub, "G5-H", "G5"));
}

// ---- a bill whose invoice was returned ---------------------------------------------

constexpr std::string_view kKhalid = "CUST-0002";  // Khalid Trading

// The order's figures as the order screen asks them (one bill).
std::string screen_of(const OutletTill& till, std::string_view order) {
  const json::Value b =
      value_of(till, "quote_bill",
               R"({"request":{"orderLocalId":")" + std::string(order) +
                   R"(","split":{"mode":"none"},"serviceCharge":true,"tips":{}}})");
  return "paid " + text_at(b, "paid") + " due " + text_at(b, "due");
}

// The X's figures of the money: bills, net, on account, refunds, voids,
// what each mode expects.
std::string x_of(const OutletTill& till) {
  const json::Value x = *member(value_of(till, "day_report", R"({"shiftLocalId":null,"print":false})"), "report");
  std::string out = "bills " + json::to_string(*member(x, "bills")) + ", net " + text_at(x, "netTotal") +
                    ", on account " + text_at(x, "onAccount") + ", refunds " +
                    json::to_string(*member(x, "refundsCount")) + " " + text_at(x, "refundsTotal") + ", voids " +
                    json::to_string(*member(x, "voidsCount")) + " " + text_at(x, "voidsAmount");
  for (const json::Value& e : member(x, "expected")->as_array())
    out += ", " + text_at(e, "modeOfPayment") + " " + text_at(e, "amount");
  return out;
}

// Bill 1 is due again on `till`: the bill, the order screen and the floor.
void bill_1_due_again(const OutletTill& till, std::string_view order, std::string_view table) {
  EXPECT_EQ(bill_of(till, order), "paid 0.00 due 128.80 of 128.80; paidParts []; bill-1 due 81.65; bill-2 due 47.15");
  EXPECT_EQ(screen_of(till, order), "paid 0.00 due 128.80");
  EXPECT_EQ(floor_of(till, order), "status open; openOrders " + std::string(table) + " open paid 0.00");
}

// (a) Bill 2 by card leaves the order open with Bill 1 due; Bill 1 taken
// again on `paying` (by card, or on Khalid Trading's account) pays it.
void bill_2_then_bill_1_again(const OutletTill& paying, const std::vector<const OutletTill*>& readers,
                              std::string_view order, std::string_view table, bool on_account) {
  const json::Value bill_2 = pay_by_card(paying, order, "bill-2", "47.15");
  EXPECT_FALSE(member(bill_2, "settled")->as_bool());
  EXPECT_EQ(text_at(*member(bill_2, "order"), "status"), "open");
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": Bill 2 paid");
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order).find("paid 47.15") != std::string::npos; }))
        << floor_of(*t, order);
    EXPECT_EQ(bill_of(*t, order), "paid 47.15 due 81.65 of 128.80; paidParts [\"bill-2\"]; bill-1 due 81.65; "
                                  "bill-2 paid 47.15");
    EXPECT_EQ(screen_of(*t, order), "paid 47.15 due 81.65");
    EXPECT_EQ(floor_of(*t, order), "status open; openOrders " + std::string(table) + " open paid 47.15");
  }
  // The order is not paid: it does not close.
  const Answer close = paying.call("order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_FALSE(close.ok);

  const json::Value bill_1 =
      on_account ? value_of(paying, "settle_bill",
                            R"({"input":{"request":)" + bill_request(order) +
                                R"(,"partId":"bill-1","payments":[],"credit":{"customerKey":")" + std::string(kKhalid) +
                                R"(","amount":"81.65"},"printReceipt":false}})")
                 : pay_by_card(paying, order, "bill-1", "81.65");
  EXPECT_TRUE(member(bill_1, "settled")->as_bool());
  EXPECT_EQ(text_at(*member(bill_1, "order"), "status"), "paid");
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": Bill 1 taken again");
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order).starts_with("status paid"); })) << floor_of(*t, order);
    EXPECT_EQ(floor_of(*t, order), "status paid; tablesToClear " + std::string(table) + " paid paid 128.80");
    EXPECT_EQ(bill_of(*t, order), "paid 128.80 due 0.00 of 128.80; paidParts [\"bill-1\",\"bill-2\"]; bill-1 paid "
                                  "81.65; bill-2 paid 47.15");
    EXPECT_EQ(listed_total(*t, order), "128.80");
  }
  const json::Value closed =
      value_of(paying, "order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_EQ(text_at(closed, "status"), "closed");
}

// (b) The rest voided with the manager's PIN: the order does not end paid,
// Hammour and Water stay due, and a manager may void them too.
void rest_voided_leaves_bill_1_due(const OutletTill& voiding, const std::vector<const OutletTill*>& readers,
                                   std::string_view order, std::string_view table) {
  const json::Value voided = value_of(
      voiding, "order_void",
      R"({"payload":{"local_id":")" + std::string(order) + R"(","line_ids":["L2","L3"],"reason":"Guest left")" +
          by_manager() + "}}");
  EXPECT_EQ(text_at(voided, "status"), "open");
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": the rest voided");
    ASSERT_TRUE(within(30s, [&] { return text_at(value_of(*t, "get_order", R"({"localId":")" + std::string(order) +
                                                                                "\"}"),
                                                 "subtotal") == "71.00"; }));
    EXPECT_EQ(bill_of(*t, order), "paid 0.00 due 81.65 of 81.65; paidParts []; bill-1 due 81.65; bill-2 due 0.00");
    EXPECT_EQ(screen_of(*t, order), "paid 0.00 due 81.65");
    EXPECT_EQ(floor_of(*t, order), "status open; openOrders " + std::string(table) + " open paid 0.00");
  }
  const Answer close = voiding.call("order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_FALSE(close.ok);
  EXPECT_EQ(close.message, "Conflict: order " + std::string(order) +
                               " has 2 unpaid item(s); take payment or void them first");
}

// Bill 1 of a new order at `table` put on Noura's account on `taking` and
// read as paid on each of `readers` (the floor, the bill); then cancelled
// on `taking`, and once
// `arrived` holds (the return reached where it is read) due again on each.
void bill_1_cancelled(const OutletTill& taking, const std::vector<const OutletTill*>& readers, std::string_view order,
                      std::string_view table, const std::function<bool()>& arrived) {
  const std::string invoice = order_with_bill_1_on_account(taking, order, table);
  const std::string paid = "status open; openOrders " + std::string(table) + " open paid 81.65";
  for (const OutletTill* t : readers) {
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order) == paid; })) << t->name << ": " << floor_of(*t, order);
    EXPECT_EQ(bill_of(*t, order),
              "paid 81.65 due 47.15 of 128.80; paidParts [\"bill-1\"]; bill-1 paid 81.65; bill-2 due 47.15")
        << t->name;
  }
  ASSERT_NO_FATAL_FAILURE(cancel_bill(taking, invoice));
  ASSERT_TRUE(arrived()) << taking.said();
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name);
    // The floor follows before anyone reads the bill again.
    const std::string due = "status open; openOrders " + std::string(table) + " open paid 0.00";
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order) == due; })) << floor_of(*t, order);
    ASSERT_NO_THROW(bill_1_due_again(*t, order, table));
  }
}

// The sample outlet with its House Accounts on.
class ReturnedBill : public hub_e2e::HouseAccountOutlet {
 protected:
  // Waits until the hub holds `returns` returns of the paired till.
  bool returns_reached_the_hub(std::int64_t returns) const {
    return within(60s, [&] {
      return count_in(counter_.data(), "SELECT COUNT(*) FROM branch_invoice WHERE is_return = 1") == returns;
    });
  }
};

TEST_F(ReturnedBill, OnAStandAloneTillItIsDueAgain) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  const auto here = [] { return true; };

  // (a) Bill 2 by card, then Bill 1 again by card.
  ASSERT_NO_FATAL_FAILURE(bill_1_cancelled(till, {&till}, "G5-1", "G5", here));
  EXPECT_EQ(x_of(till), "bills 1, net 0.00, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 0.00");
  ASSERT_NO_THROW(bill_2_then_bill_1_again(till, {&till}, "G5-1", "G5", false));
  // Taken: 47.15 and 81.65 by card; the bill on account given back.
  EXPECT_EQ(x_of(till), "bills 3, net 128.80, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 128.80");
  EXPECT_EQ(floor_of(till, "G5-1"), "status closed");

  // (b) Another table: the rest voided instead.
  ASSERT_NO_FATAL_FAILURE(bill_1_cancelled(till, {&till}, "G3-1", "G3", here));
  ASSERT_NO_THROW(rest_voided_leaves_bill_1_due(till, {&till}, "G3-1", "G3"));
  EXPECT_EQ(x_of(till),
            "bills 4, net 128.80, on account 0.00, refunds 2 -163.30, voids 2 41.00, Cash 0.00, Card 128.80");
  // Day Close finds the order still to pay.
  const json::Value day = value_of(till, "day_status", "{}");
  EXPECT_EQ(json::to_string(*member(day, "partPaid")), "[]");
  EXPECT_EQ(member(day, "openOrders")->as_array().size(), 1u);
  EXPECT_EQ(member(day, "tablesToClear")->as_array().size(), 0u);
}

TEST_F(ReturnedBill, FromAPairedTillThroughTheHubItIsDueAgain) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;

  // (a) On the paired till: Bill 1 on account, cancelled there; Bill 2 by
  // card, then Bill 1 again on Khalid Trading's account.
  ASSERT_NO_FATAL_FAILURE(
      bill_1_cancelled(till, {&till, &hub}, "G5-A", "G5", [&] { return returns_reached_the_hub(1); }));
  ASSERT_NO_THROW(bill_2_then_bill_1_again(till, {&till, &hub}, "G5-A", "G5", true));
  EXPECT_EQ(x_of(till), "bills 3, net 128.80, on account 81.65, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 47.15");

  // (b) Another table: the rest voided from the paired till.
  ASSERT_NO_FATAL_FAILURE(
      bill_1_cancelled(till, {&till, &hub}, "G3-A", "G3", [&] { return returns_reached_the_hub(2); }));
  ASSERT_NO_THROW(rest_voided_leaves_bill_1_due(till, {&till, &hub}, "G3-A", "G3"));
  EXPECT_EQ(x_of(till),
            "bills 4, net 128.80, on account 81.65, refunds 2 -163.30, voids 2 41.00, Cash 0.00, Card 47.15");
  const json::Value day = value_of(hub, "day_status", "{}");
  EXPECT_EQ(json::to_string(*member(day, "partPaid")), "[]");
}

// A bill of the hub's order returned on the hub: a paired till that read
// the bill as paid before reads it due again from the hub, and takes it.
TEST_F(ReturnedBill, ReturnedOnTheHubItIsDueAgainOnAPairedTill) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  // The paired till reads Bill 1 as paid before the hub's manager cancels it.
  ASSERT_NO_FATAL_FAILURE(bill_1_cancelled(hub, {&hub, &till}, "G7-H", "G7", [] { return true; }));
  // The paired till takes Bill 2, then Bill 1 again, by card.
  ASSERT_NO_THROW(bill_2_then_bill_1_again(till, {&till, &hub}, "G7-H", "G7", false));
  // The hub took the bill on account and gave it back; the paired till took 128.80 by card.
  EXPECT_EQ(x_of(hub), "bills 1, net 0.00, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 0.00");
  EXPECT_EQ(x_of(till), "bills 2, net 128.80, on account 0.00, refunds 0 0.00, voids 0 0.00, Cash 0.00, Card 128.80");
}

// Rounds of the House Account bill paid and cancelled on the hub: 6, or
// TAVELO_CANCEL_ROUNDS when given.
int cancel_rounds() {
  const char* v = std::getenv("TAVELO_CANCEL_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 6;
}

// Where `till`'s floor (one answer, one database step there) shows `order`
// with what it says was paid, against the 128.80 it asks: "" when it agrees
// with the order's status (to pay with something due, or paid with nothing
// due, or not on the floor), else what it shows.
std::string floor_disagrees(const OutletTill& till, std::string_view order) {
  const Answer day = till.call("day_status", "{}");
  if (!day.ok) return "";
  for (std::string_view list : {"openOrders", "tablesToClear"})
    for (const json::Value& o : member(day.value, list)->as_array()) {
      if (text_at(o, "localId") != order) continue;
      const std::string status = text_at(o, "status"), paid = text_at(o, "paid");
      const bool due = paid != "128.80";
      if ((status == "paid") == due || (status != "paid" && status != "open" && status != "billed"))
        return std::string(list) + " " + status + " paid " + paid;
    }
  return "";
}

// The hub's own order, paid whole on Noura's account on the hub and the
// bill cancelled there, over and over, the paired till following the hub's
// pages meanwhile with the order's bill open on its screen (the bill read
// from the hub again and again): every read of its floor shows the order's
// status and what was paid alike; once the hub is done the paired till
// reads the order as the hub does, and its bill taken by card once pays it
// on both.
TEST_F(ReturnedBill, PaidAndCancelledOnTheHubOverAndOverAPairedTillNeverReadsItDueAndPaid) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  const std::string order = "G8-H";
  ASSERT_NO_FATAL_FAILURE(hub_e2e::sample_order(hub, order, "G8"));
  ASSERT_TRUE(within(30s, [&] { return till.call("get_order", R"({"localId":")" + order + "\"}").ok; }));
  const std::string whole = R"({"orderLocalId":")" + order + R"(","split":{"mode":"none"}})";

  std::atomic<bool> done{false};
  std::mutex seen_lock;
  std::vector<std::string> seen;
  std::atomic<int> reads{0};
  // Bounded: it stops once the hub is done, or after 20000 reads.
  auto watching = std::async(std::launch::async, [&] {
    for (int n = 0; n < 20000 && !done; ++n) {
      std::string wrong = floor_disagrees(till, order);
      ++reads;
      if (wrong.empty()) continue;
      // What it keeps of the order and its bill, and when each was written.
      wrong += " (its bill " +
               text_in(till.data(), "SELECT paid_json || ' ' || paid_amount || ' at ' || updated_at FROM rest_bill WHERE "
                                    "order_local_id = '" + order + "'") +
               "; the order at " +
               text_in(till.data(), "SELECT updated_at FROM rest_order WHERE local_id = '" + order + "'") + ")";
      const std::lock_guard<std::mutex> held(seen_lock);
      if (seen.size() < 20) seen.push_back(wrong);
    }
  });
  // The bill screen, asking for the bill as fast as it is answered.
  auto quoting = std::async(std::launch::async, [&] {
    for (int n = 0; n < 20000 && !done; ++n) (void)till.call("quote_bill", R"({"request":)" + whole + "}");
  });
  // A round that stops the test stops the reads too.
  struct StopsReading {
    std::atomic<bool>& done;
    ~StopsReading() { done = true; }
  } stops_reading{done};
  const auto floor_reads = [&](std::string_view expected) {
    return within(30s, [&] { return floor_of(till, order) == expected; });
  };
  for (int round = 1; round <= cancel_rounds() && !HasFatalFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const json::Value settled =
        value_of(hub, "settle_bill",
                 R"({"input":{"request":)" + whole + R"(,"partId":"all","payments":[],"credit":{"customerKey":")" +
                     std::string(kNoura) + R"(","amount":"128.80"},"printReceipt":false}})");
    ASSERT_TRUE(member(settled, "settled")->as_bool()) << json::to_string(settled);
    // Every other round the paired till is left no time to follow the sale.
    if (round % 2 == 0) {
      EXPECT_TRUE(floor_reads("status paid; tablesToClear G8 paid paid 128.80")) << floor_of(till, order);
    }
    ASSERT_NO_FATAL_FAILURE(cancel_bill(hub, text_at(settled, "invoiceLocalId"), "128.80"));
    EXPECT_TRUE(floor_reads("status billed; openOrders G8 billed paid 0.00")) << floor_of(till, order);
  }
  done = true;
  watching.get();
  quoting.get();
  EXPECT_GT(reads.load(), 0);
  {
    const std::lock_guard<std::mutex> held(seen_lock);
    std::string shown;
    for (const std::string& s : seen) shown += "\n  " + s;
    EXPECT_TRUE(seen.empty()) << "Till A's floor read " << order << " so, in " << reads.load() << " reads:" << shown;
  }
  std::cout << "[ reads    ] Till A's floor read " << reads.load() << " times over " << cancel_rounds() << " rounds"
            << std::endl;
  for (const OutletTill* t : {&hub, &till}) {
    SCOPED_TRACE(t->name);
    EXPECT_EQ(floor_of(*t, order), "status billed; openOrders G8 billed paid 0.00");
    const json::Value bill = value_of(*t, "quote_bill", R"({"request":)" + whole + "}");
    EXPECT_EQ(text_at(bill, "paid"), "0.00");
    EXPECT_EQ(text_at(bill, "due"), "128.80");
  }
  const json::Value by_card = value_of(
      till, "settle_bill",
      R"({"input":{"request":)" + whole +
          R"(,"partId":"all","payments":[{"modeOfPayment":"Card","amount":"128.80","reference":"slip 9"}],)"
          R"("printReceipt":false}})");
  EXPECT_TRUE(member(by_card, "settled")->as_bool());
  for (const OutletTill* t : {&hub, &till})
    EXPECT_TRUE(within(30s, [&] { return floor_of(*t, order) == "status paid; tablesToClear G8 paid paid 128.80"; }))
        << t->name << ": " << floor_of(*t, order);
  // On account and given back, round after round; by card once.
  const long long back = 12880LL * cancel_rounds();
  const std::string cents = std::to_string(100 + back % 100).substr(1);
  EXPECT_EQ(x_of(hub), "bills " + std::to_string(cancel_rounds()) + ", net 0.00, on account 0.00, refunds " +
                           std::to_string(cancel_rounds()) + " -" + std::to_string(back / 100) + "." + cents +
                           ", voids 0 0.00, Cash 0.00, Card 0.00");
  EXPECT_EQ(x_of(till), "bills 1, net 128.80, on account 0.00, refunds 0 0.00, voids 0 0.00, Cash 0.00, Card 128.80");
}

// ---- a cancelled bill taken again, in any split -------------------------------------

// One way to take the whole bill again once Bill 1 was cancelled: the
// split asked for, and its parts in the order they are paid, with what
// each asks.
struct Resplit {
  const char* what;
  std::string split;
  std::vector<std::pair<std::string, std::string>> parts;
};

const std::vector<Resplit>& resplits() {
  static const std::vector<Resplit> cases = {
      {"one bill", R"({"mode":"none"})", {{"all", "128.80"}}},
      {"two equal parts", R"({"mode":"equal","parts":2})", {{"part-1", "64.40"}, {"part-2", "64.40"}}},
      {"three equal parts", R"({"mode":"equal","parts":3})",
       {{"part-1", "42.93"}, {"part-2", "42.93"}, {"part-3", "42.94"}}},
      {"by item as before", R"({"mode":"item","bills":2,"assign":{"L1":0,"L4":0,"L2":1,"L3":1}})",
       {{"bill-2", "47.15"}, {"bill-1", "81.65"}}},
      {"by item in three", R"({"mode":"item","bills":3,"assign":{"L1":0,"L4":0,"L2":1,"L3":2}})",
       {{"bill-3", "23.00"}, {"bill-1", "81.65"}, {"bill-2", "24.15"}}},
      {"by seat", R"({"mode":"seat"})", {{"shared", "128.80"}}},
  };
  return cases;
}

std::string request_in(std::string_view order, const std::string& split) {
  return R"({"orderLocalId":")" + std::string(order) + R"(","split":)" + split + "}";
}

// The bill as a split asks it: locked or not, what is paid and due, and
// each part (each share of an equal split) paid or due with what it asks.
std::string bill_in(const OutletTill& till, std::string_view order, const std::string& split) {
  const json::Value b = value_of(till, "quote_bill", R"({"request":)" + request_in(order, split) + "}");
  std::string out = std::string(member(b, "locked")->as_bool() ? "locked" : "open") + " " +
                    text_at(*member(b, "split"), "mode") + "; paid " + text_at(b, "paid") + " due " + text_at(b, "due");
  std::set<std::string> paid;
  for (const json::Value& id : member(b, "paidParts")->as_array()) paid.insert(id.as_string());
  if (const json::Value* equal = member(b, "equalAmounts"); equal && equal->is_array()) {
    for (std::size_t i = 0; i < equal->as_array().size(); ++i) {
      const std::string id = "part-" + std::to_string(i + 1);
      out += "; " + id + (paid.contains(id) ? " paid " : " due ") + equal->as_array()[i].as_string();
    }
    return out;
  }
  for (const json::Value& p : member(b, "parts")->as_array())
    out += "; " + text_at(p, "id") + (member(p, "paid")->as_bool() ? " paid " : " due ") +
           text_at(*member(p, "quote"), "payable");
  return out;
}

// The bill as it reads in `split` with the first `paid` parts of `c` paid.
std::string expected_bill(const Resplit& c, std::size_t paid) {
  std::map<std::string, std::pair<bool, std::string>> parts;
  pos_core::Decimal taken;
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    parts[c.parts[i].first] = {i < paid, c.parts[i].second};
    if (i < paid) taken += *pos_core::Decimal::from_text(c.parts[i].second);
  }
  const pos_core::Decimal due = *pos_core::Decimal::from_text("128.80") - taken;
  const std::string mode = text_at(*json::parse(c.split), "mode");
  std::string out = std::string(paid > 0 ? "locked" : "open") + " " + mode + "; paid " +
                    pos_core::money::fmt(taken, 2) + " due " + pos_core::money::fmt(due, 2);
  for (const auto& [id, part] : parts) out += "; " + id + (part.first ? " paid " : " due ") + part.second;
  return out;
}

// What the order's receipts took, net of the returns given back against
// them: each of its sales on this till, less every return of one.
std::string receipts_net(const OutletTill& till, std::string_view order) {
  const std::string sales = "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" +
                            std::string(order) + "'";
  return hub_e2e::text_in(
      till.data(), "SELECT printf('%.2f', (SELECT SUM(rounded_total_minor) FROM sales_invoice WHERE is_return = 0 AND "
                   "local_id IN (" + sales + ")) / 100.0 + (SELECT COALESCE(SUM(rounded_total_minor), 0) FROM "
                   "sales_invoice WHERE is_return = 1 AND (return_against_local_id IN (" + sales + ") OR "
                   "return_against_erp IN (SELECT erp_name FROM sales_invoice WHERE local_id IN (" + sales +
                   ")))) / 100.0)");
}

// Bill 1 of a new order at `table` put on Noura's account on `till` and
// cancelled; then the whole bill taken again in the split of `c`, each part
// by card to the end, on `till`, as every one of `readers` reads it.
// Shares of an equal split are held on the paying till until the last one
// makes the bill's invoice: while they are paid only it is read.
void taken_again_in(const OutletTill& till, const std::vector<const OutletTill*>& readers, const Resplit& c,
                    std::string_view order, std::string_view table, const std::function<bool()>& arrived) {
  ASSERT_NO_FATAL_FAILURE(bill_1_cancelled(till, readers, order, table, arrived));
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": before the bill is taken again");
    // Asked as one bill, the bill names the split Bill 1 was paid in, for
    // the bill screen to open in; nothing stands paid, so any split may be
    // asked for.
    const json::Value whole = value_of(*t, "quote_bill", R"({"request":)" + request_in(order, R"({"mode":"none"})") + "}");
    const json::Value* kept = member(whole, "keptSplit");
    EXPECT_EQ(kept ? json::to_string(*kept) : "no kept split",
              R"({"assign":{"L1":0,"L2":1,"L3":1,"L4":0},"bills":2,"mode":"item","shares":{}})");
    EXPECT_FALSE(member(whole, "locked")->as_bool());
    EXPECT_EQ(bill_in(*t, order, c.split), expected_bill(c, 0));
  }
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    const auto& [part, amount] = c.parts[i];
    SCOPED_TRACE(part);
    const json::Value paid =
        value_of(till, "settle_bill",
                 R"({"input":{"request":)" + request_in(order, c.split) + R"(,"partId":")" + part +
                     R"(","payments":[{"modeOfPayment":"Card","amount":")" + amount +
                     R"(","reference":"slip 9"}],"printReceipt":false}})");
    const bool last = i + 1 == c.parts.size();
    EXPECT_EQ(member(paid, "settled")->as_bool(), last);
    EXPECT_EQ(text_at(*member(paid, "order"), "status"), last ? "paid" : "open");
    const bool held = !last && text_at(*json::parse(c.split), "mode") == "equal";
    for (const OutletTill* t : readers) {
      if (held && t != &till) continue;
      SCOPED_TRACE(t->name);
      // The split the part was paid in holds, whatever split is asked for.
      const std::string want = expected_bill(c, i + 1);
      ASSERT_TRUE(within(30s, [&] { return bill_in(*t, order, R"({"mode":"none"})") == want; }))
          << bill_in(*t, order, R"({"mode":"none"})") << "\nwanted " << want;
      EXPECT_EQ(bill_in(*t, order, c.split), want);
    }
    if (held) {
      // A dish on the shares held is not voided: the whole order's void
      // gives them back, or the rest is taken. A paired till says so before
      // its hub, which does not know of the shares, hears of the void.
      const Answer voided = till.call(
          "order_void", R"({"payload":{"local_id":")" + std::string(order) +
                            R"(","line_ids":["L1"],"reason":"Guest left")" + by_manager() + "}}");
      EXPECT_FALSE(voided.ok);
      EXPECT_EQ(voided.message, "Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the "
                                "whole order, which gives back the shares taken, or take the rest of the bill");
    }
  }
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": paid");
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order).starts_with("status paid"); })) << floor_of(*t, order);
    EXPECT_EQ(floor_of(*t, order), "status paid; tablesToClear " + std::string(table) + " paid paid 128.80");
    EXPECT_EQ(screen_of(*t, order), "paid 128.80 due 0.00");
    EXPECT_EQ(listed_total(*t, order), "128.80");
  }
  // What the receipts took, less the bill given back, is the order's total.
  EXPECT_EQ(receipts_net(till, order), "128.80");
  const json::Value closed =
      value_of(till, "order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_EQ(text_at(closed, "status"), "closed");
  // A closed order's figures are what stands paid on it.
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": closed");
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order) == "status closed"; })) << floor_of(*t, order);
    EXPECT_EQ(screen_of(*t, order), "paid 128.80 due 0.00");
  }
}

TEST_F(ReturnedBill, OnAStandAloneTillItIsTakenAgainInAnySplitToTheEnd) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  int n = 0;
  for (const Resplit& c : resplits()) {
    SCOPED_TRACE(c.what);
    ++n;
    const std::string table = "G" + std::to_string(n);
    ASSERT_NO_FATAL_FAILURE(taken_again_in(till, {&till}, c, table + "-1", table, [] { return true; }));
  }
  // Taken: 81.65 on account six times (each given back) and 128.80 by card six times.
  const std::string x = x_of(till);
  EXPECT_EQ(x.substr(0, x.find(", voids")), "bills 15, net 772.80, on account 0.00, refunds 6 -489.90");
}

TEST_F(ReturnedBill, FromAPairedTillThroughTheHubItIsTakenAgainInAnotherSplit) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  std::int64_t returns = 0;
  for (const std::size_t i : {std::size_t{2}, std::size_t{4}}) {  // three equal parts; by item in three
    const Resplit& c = resplits()[i];
    SCOPED_TRACE(c.what);
    const std::string table = "G" + std::to_string(i + 1);
    ++returns;
    ASSERT_NO_FATAL_FAILURE(taken_again_in(till, {&till, &hub}, c, table + "-A", table,
                                           [&] { return returns_reached_the_hub(returns); }));
  }
}

// Bill 1 put on the account and cancelled: the order pays nothing any more,
// so it merges into another table's order and a dish moves out of it; while
// Bill 1 stands, the refusal to close counts the dishes still to pay.
TEST_F(ReturnedBill, AnOrderWhoseBillWasCancelledMergesAndItsDishesMove) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  const std::string invoice = order_with_bill_1_on_account(till, "G5-1", "G5");
  const auto close_refusal = [&] {
    return till.call("order_close", R"({"payload":{"local_id":"G5-1"}})").message;
  };
  EXPECT_EQ(close_refusal(), "Conflict: order G5-1 has 2 unpaid item(s); take payment or void them first");
  // A dish of the paid bill says where its money goes back.
  const Answer voided =
      till.call("order_void", R"({"payload":{"local_id":"G5-1","line_ids":["L1"],"reason":"Guest left")" +
                                  by_manager() + "}}");
  EXPECT_EQ(voided.message,
            "Conflict: item L1 is on a bill part already paid: refund it with a return invoice in ERPNext (a House "
            "Account bill is cancelled on the House Account screen)");
  const std::string move = R"({"payload":{"local_id":"G5-1","merge_into":"G6-1","line_ids":["L2"]}})";
  must_ok(till, "order_create",
          R"({"payload":{"local_id":"G6-1","order_type":"dine_in","table":"G6","covers":2,"items":[]}})");
  EXPECT_FALSE(till.call("order_transfer", move).ok);

  ASSERT_NO_FATAL_FAILURE(cancel_bill(till, invoice));
  EXPECT_EQ(close_refusal(), "Conflict: order G5-1 has 4 unpaid item(s); take payment or void them first");
  const json::Value moved = value_of(till, "order_transfer", move);
  EXPECT_EQ(text_at(moved, "local_id"), "G6-1");
  EXPECT_EQ(member(moved, "lines")->as_array().size(), 1u);
  const json::Value merged =
      value_of(till, "order_transfer", R"({"payload":{"local_id":"G5-1","merge_into":"G6-1"}})");
  EXPECT_EQ(member(merged, "lines")->as_array().size(), 4u);
  EXPECT_EQ(text_at(value_of(till, "get_order", R"({"localId":"G5-1"})"), "status"), "void");
  // The merged order's bill is all due, Bill 1 included.
  EXPECT_EQ(screen_of(till, "G6-1"), "paid 0.00 due 128.80");
}

// ---- a paid order whose bill is returned ------------------------------------------

// The order's place on the floor, with what Day Close says it asks.
std::string floor_money_of(const OutletTill& till, std::string_view order) {
  return floor_of(till, order, hub_e2e::FloorFigures::WithTotal);
}

// A new order at `table` on `taking`: Bill 1 on Noura Al Harbi's House
// Account, Bill 2 by card; the order is paid and waits for its table to be
// cleared on each of `readers`. Answers Bill 1's invoice.
std::string both_bills_paid(const OutletTill& taking, const std::vector<const OutletTill*>& readers,
                            std::string_view order, std::string_view table) {
  const std::string invoice = order_with_bill_1_on_account(taking, order, table);
  const json::Value bill_2 = pay_by_card(taking, order, "bill-2", "47.15");
  EXPECT_TRUE(member(bill_2, "settled")->as_bool());
  EXPECT_EQ(text_at(*member(bill_2, "order"), "status"), "paid");
  const std::string paid = "status paid; tablesToClear " + std::string(table) + " paid total 112.00 paid 128.80";
  for (const OutletTill* t : readers)
    EXPECT_TRUE(within(30s, [&] { return floor_money_of(*t, order) == paid; }))
        << t->name << ": " << floor_money_of(*t, order);
  return invoice;
}

// Bill 1 of a paid order cancelled on `cancelling`; once `arrived` holds,
// every one of `readers` has the order billed again with Bill 1 due, on its
// floor first (no bill read before), then on the bill and the order
// screen. It is not closed; Bill 1 taken again by card on `paying` pays
// it, and it closes.
void paid_order_billed_again(const OutletTill& cancelling, const OutletTill& paying,
                             const std::vector<const OutletTill*>& readers, std::string_view order,
                             std::string_view table, const std::string& invoice,
                             const std::function<bool()>& arrived) {
  ASSERT_NO_FATAL_FAILURE(cancel_bill(cancelling, invoice));
  ASSERT_TRUE(arrived()) << cancelling.said();
  const std::string billed = "status billed; openOrders " + std::string(table) + " billed total 128.80 paid 47.15";
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": Bill 1 cancelled");
    ASSERT_TRUE(within(30s, [&] { return floor_money_of(*t, order) == billed; })) << floor_money_of(*t, order);
    EXPECT_EQ(bill_of(*t, order), "paid 47.15 due 81.65 of 128.80; paidParts [\"bill-2\"]; bill-1 due 81.65; "
                                  "bill-2 paid 47.15");
    EXPECT_EQ(screen_of(*t, order), "paid 47.15 due 81.65");
    const json::Value kept = value_of(*t, "get_order", R"({"localId":")" + std::string(order) + "\"}");
    EXPECT_TRUE(member(kept, "paid_at")->is_null()) << json::to_string(kept);
  }
  const Answer close = paying.call("order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_FALSE(close.ok);

  const json::Value bill_1 = pay_by_card(paying, order, "bill-1", "81.65");
  EXPECT_TRUE(member(bill_1, "settled")->as_bool());
  EXPECT_EQ(text_at(*member(bill_1, "order"), "status"), "paid");
  const std::string paid = "status paid; tablesToClear " + std::string(table) + " paid total 112.00 paid 128.80";
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": Bill 1 taken again");
    ASSERT_TRUE(within(30s, [&] { return floor_money_of(*t, order) == paid; })) << floor_money_of(*t, order);
    EXPECT_EQ(bill_of(*t, order), "paid 128.80 due 0.00 of 128.80; paidParts [\"bill-1\",\"bill-2\"]; bill-1 paid "
                                  "81.65; bill-2 paid 47.15");
  }
  const json::Value closed =
      value_of(paying, "order_close", R"({"payload":{"local_id":")" + std::string(order) + "\"}}");
  EXPECT_EQ(text_at(closed, "status"), "closed");
}

TEST_F(ReturnedBill, APaidOrderWhoseBillIsCancelledIsBilledAgainOnAStandAloneTill) {
  OutletTill& till = counter_;
  ASSERT_NO_THROW(outlet_.set_up(till));
  const std::string invoice = both_bills_paid(till, {&till}, "G5-1", "G5");
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(paid_order_billed_again(till, till, {&till}, "G5-1", "G5", invoice, [] { return true; }));
  // Taken: 81.65 on account (given back), 47.15 and 81.65 by card.
  EXPECT_EQ(x_of(till), "bills 3, net 128.80, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 128.80");
  const json::Value day = value_of(till, "day_status", "{}");
  for (std::string_view list : {"openOrders", "partPaid", "tablesToClear"})
    EXPECT_EQ(json::to_string(*member(day, list)), "[]") << list;

  // A closed order's bill cancelled after the guest left is a refund: the
  // order stays closed.
  const std::string closed_invoice = both_bills_paid(till, {&till}, "G3-1", "G3");
  EXPECT_EQ(text_at(value_of(till, "order_close", R"({"payload":{"local_id":"G3-1"}})"), "status"), "closed");
  ASSERT_NO_FATAL_FAILURE(cancel_bill(till, closed_invoice));
  EXPECT_EQ(floor_money_of(till, "G3-1"), "status closed");
  EXPECT_EQ(x_of(till),
            "bills 5, net 175.95, on account 0.00, refunds 2 -163.30, voids 0 0.00, Cash 0.00, Card 175.95");
}

// The hub's own order, both bills paid on the hub; its manager cancels Bill
// 1: a paired till that never reads the bill again has the order billed
// with Bill 1 due, and takes it by card.
TEST_F(ReturnedBill, APaidOrderWhoseBillIsCancelledOnTheHubIsBilledAgainOnAPairedTill) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  const std::string invoice = both_bills_paid(hub, {&hub, &till}, "G7-H", "G7");
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(
      paid_order_billed_again(hub, till, {&till, &hub}, "G7-H", "G7", invoice, [] { return true; }));
  EXPECT_EQ(x_of(hub), "bills 2, net 47.15, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 47.15");
  EXPECT_EQ(x_of(till), "bills 1, net 81.65, on account 0.00, refunds 0 0.00, voids 0 0.00, Cash 0.00, Card 81.65");
}

// A paired till's own order, both bills paid there; Bill 1 cancelled there:
// the hub's screens hear of it as soon as the return reaches the hub, and
// the hub has the order billed again.
TEST_F(ReturnedBill, APaidOrderWhoseBillIsCancelledOnAPairedTillIsBilledAgainOnTheHub) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  const std::string invoice = both_bills_paid(till, {&till, &hub}, "G5-A", "G5");
  ASSERT_FALSE(HasFailure());
  // The hub's window, heard from once the hub has sent on all it was given
  // (its notices of the bills taken are out by then).
  hub_e2e::CoreEvents hub_window(*hub.core);
  ASSERT_TRUE(hub_window.open());
  ASSERT_TRUE(within(60s, [&] {
    return count_in(hub.data(), "SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'leased', 'retry')") == 0;
  }));
  hub_window.forget();
  ASSERT_NO_FATAL_FAILURE(paid_order_billed_again(till, till, {&till, &hub}, "G5-A", "G5", invoice, [&] {
    return returns_reached_the_hub(1) && hub_window.saw("orders://changed", "\"G5-A\"", 30s);
  }));
  EXPECT_EQ(x_of(till), "bills 3, net 128.80, on account 0.00, refunds 1 -81.65, voids 0 0.00, Cash 0.00, Card 128.80");
}

// ---- shares of an equal split held on the till that took them ----------------------

// The split of the bills paid in equal shares.
constexpr std::string_view kInThree = R"({"mode":"equal","parts":3})";

// The sample order at `table` on `till`, with two Water more not sent to the
// kitchen yet (L5): 135.70 with VAT.
void sample_order_with_water_to_send(const OutletTill& till, std::string_view order, std::string_view table) {
  hub_e2e::sample_order(till, order, table);
  must_ok(till, "order_update",
          R"({"payload":{"local_id":")" + std::string(order) +
              R"(","ops":[{"op":"add","line":{"line_id":"L5","item_code":"WATER","qty":"2","rate":"3"}}]}})");
}

// Share `n` of the three paid by card on `till`, for `amount`.
json::Value pay_share(const OutletTill& till, std::string_view order, int n, const std::string& amount) {
  return value_of(till, "settle_bill",
                  R"({"input":{"request":)" + request_in(order, std::string(kInThree)) + R"(,"partId":"part-)" +
                      std::to_string(n) + R"(","payments":[{"modeOfPayment":"Card","amount":")" + amount +
                      R"(","reference":"slip 5"}],"printReceipt":false}})");
}

// What `till` holds of `order`: its stored order (its dishes and when it
// was last saved), its bill progress and its outbox.
std::string held_of(const OutletTill& till, std::string_view order) {
  const std::string id(order);
  return hub_e2e::text_in(
             till.data(),
             "SELECT status || ' saved ' || modified || ': ' || (SELECT group_concat(json_extract(value, "
             "'$.line_id') || ' ' || json_extract(value, '$.status') || ' ' || json_extract(value, '$.qty') || ' x ' "
             "|| json_extract(value, '$.rate'), ', ') FROM json_each(state_json, '$.lines')) FROM rest_order WHERE "
             "local_id = '" + id + "'") +
         "; bill " +
         hub_e2e::text_in(till.data(), "SELECT paid_json || ' ' || paid_amount || ' ' || payments_json || ' ' || "
                                       "parts_json FROM rest_bill WHERE order_local_id = '" + id + "'") +
         "; outbox " + std::to_string(count_in(till.data(), "SELECT COUNT(*) FROM sync_outbox"));
}

// A change of a dish the shares taken pay for, and how a till refuses it
// that holds those shares (as a stand-alone till does).
struct HeldDishChange {
  const char* what;
  std::string command;
  std::string args;
  std::string refusal;
};

// `into`: another order of the till's, to merge into.
std::vector<HeldDishChange> held_dish_changes(std::string_view order, std::string_view into) {
  const std::string head = R"({"payload":{"local_id":")" + std::string(order) + "\"";
  return {
      {"the Hammour voided", "order_void", head + R"(,"line_ids":["L1"],"reason":"Guest left")" + by_manager() + "}}",
       "Conflict: item L1 is on a bill paid in equal parts, not invoiced yet: void the whole order, which gives "
       "back the shares taken, or take the rest of the bill"},
      {"fewer of the Water not sent", "order_update", head + R"(,"ops":[{"op":"qty","line_id":"L5","qty":"1"}]}})",
       "Conflict: item L5 is on a bill part already paid: its qty cannot change; add more as a new item"},
      {"the Water not sent taken off", "order_update", head + R"(,"ops":[{"op":"remove","line_id":"L5"}]}})",
       "Conflict: item L5 is on a bill part already paid: refund it with a return invoice in ERPNext (a House "
       "Account bill is cancelled on the House Account screen)"},
      {"merged into another order", "order_transfer", head + R"(,"merge_into":")" + std::string(into) + "\"}}",
       "Conflict: order " + std::string(order) + " has a paid bill part; its items cannot be merged or moved to "
       "another order (take the rest of its bill on this order)"},
  };
}

// Each change of `held_dish_changes` made on `changing` is refused as
// `refusal_of` says, and leaves `order` and `into` as they were on every one
// of `tills`: the orders, their bills and the outbox.
void held_dishes_stay(const OutletTill& changing, const std::vector<const OutletTill*>& tills, std::string_view order,
                      std::string_view into, const std::function<std::string(const HeldDishChange&)>& refusal_of) {
  std::vector<std::string> before;
  for (const OutletTill* t : tills) before.push_back(held_of(*t, order) + "\n" + held_of(*t, into));
  for (const HeldDishChange& c : held_dish_changes(order, into)) {
    SCOPED_TRACE(changing.name + ": " + c.what);
    const Answer refused = changing.call(c.command, c.args);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, refusal_of(c));
    for (std::size_t i = 0; i < tills.size(); ++i)
      EXPECT_EQ(held_of(*tills[i], order) + "\n" + held_of(*tills[i], into), before[i]) << tills[i]->name;
  }
}

// The bill with the first share taken, as it reads in three equal parts.
constexpr std::string_view kFirstShareTaken =
    "locked equal; paid 45.23 due 90.47; part-1 paid 45.23; part-2 due 45.23; part-3 due 45.24";

// The two shares left paid by card on `paying`: the last one pays the
// order on every one of `readers`, whose receipts hold its total.
void rest_of_the_shares_paid(const OutletTill& paying, const std::vector<const OutletTill*>& readers,
                             std::string_view order, std::string_view table) {
  EXPECT_EQ(text_at(*member(pay_share(paying, order, 2, "45.23"), "order"), "status"), "open");
  const json::Value last = pay_share(paying, order, 3, "45.24");
  EXPECT_TRUE(member(last, "settled")->as_bool());
  EXPECT_EQ(text_at(*member(last, "order"), "status"), "paid");
  for (const OutletTill* t : readers) {
    SCOPED_TRACE(t->name + ": paid");
    ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order).starts_with("status paid"); })) << floor_of(*t, order);
    EXPECT_EQ(floor_of(*t, order), "status paid; tablesToClear " + std::string(table) + " paid paid 135.70");
    EXPECT_EQ(screen_of(*t, order), "paid 135.70 due 0.00");
  }
  EXPECT_EQ(receipts_net(paying, order), "135.70");
}

// The sample outlet with the hub and a paired till.
class SharesHeld : public hub_e2e::HouseAccountOutlet {};

// The first of three equal shares taken on one till, which alone holds it
// until the last share makes the bill's invoice: a void of a dish, or fewer
// of a dish or none, a merge into another order, is refused on every till,
// and stores nothing on either. The paired till that took it refuses it as a
// stand-alone till does, before anything is sent to the hub (which does not
// know of the share); the hub that took it refuses its own changes so, and
// the paired till's: a merge as it refuses its own, the rest while it holds
// the bill for its shares. The rest is taken to the end.
TEST_F(SharesHeld, TheirDishesStayAsTheyWereOnEveryTillAndTheRestIsTaken) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  using Refusal = std::function<std::string(const HeldDishChange&)>;
  const Refusal as_a_stand_alone_till = [](const HeldDishChange& h) { return h.refusal; };
  // The hub reads its bill before its holds for a merge only.
  const Refusal while_the_hub_holds_the_bill = [](const HeldDishChange& h) {
    return h.command == "order_transfer" ? h.refusal
                                         : std::string("Conflict: This bill is being paid on Counter 1 by Amal Rahman");
  };
  struct Case {
    const char* what;
    const OutletTill* taking;
    std::string order, table;
    std::vector<std::pair<const OutletTill*, Refusal>> changing;
  };
  const Case cases[] = {
      {"taken on the paired till", &till, "G6-A", "G6", {{&till, as_a_stand_alone_till}}},
      {"taken on the hub", &hub, "G5-H", "G5", {{&hub, as_a_stand_alone_till}, {&till, while_the_hub_holds_the_bill}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_THROW(sample_order_with_water_to_send(*c.taking, c.order, c.table));
    const std::string into = c.order + "-T";
    ASSERT_NO_THROW(must_ok(*c.taking, "order_create",
                            R"({"payload":{"local_id":")" + into + R"(","order_type":"takeaway","items":[]}})"));
    EXPECT_EQ(bill_in(*c.taking, c.order, std::string(kInThree)),
              "open equal; paid 0.00 due 135.70; part-1 due 45.23; part-2 due 45.23; part-3 due 45.24");
    EXPECT_EQ(text_at(*member(pay_share(*c.taking, c.order, 1, "45.23"), "order"), "status"), "open");
    // The paired till reads the order from the hub.
    EXPECT_EQ(text_at(value_of(till, "get_order", R"({"localId":")" + c.order + "\"}"), "status"), "open");
    for (const auto& [changing, refusal] : c.changing)
      ASSERT_NO_FATAL_FAILURE(held_dishes_stay(*changing, {&till, &hub}, c.order, into, refusal));
    EXPECT_EQ(bill_in(*c.taking, c.order, std::string(kInThree)), kFirstShareTaken);
    ASSERT_NO_FATAL_FAILURE(rest_of_the_shares_paid(*c.taking, {&till, &hub}, c.order, c.table));
  }
}

// A whole-order void from the paired till that took the first share gives
// it back there, as a stand-alone till gives it back: without the manager it
// is refused and the money stays held; with the manager the order is void
// on both tills, the refund is recorded once, with the void on the paired
// till, and its bill holds nothing more. A share the hub took holds the
// bill on the hub: the paired till's void is refused there, nothing is
// stored, and the hub's own void gives the share back on the hub.
TEST_F(SharesHeld, AWholeOrdersVoidGivesTheShareBackOnTheTillThatTookIt) {
  ASSERT_NO_FATAL_FAILURE(hub_with_a_paired_till());
  const OutletTill &hub = counter_, &till = till_a_;
  const auto refunds_on = [](const OutletTill& t) {
    return count_in(t.data(), "SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded'");
  };
  // Voided on `voiding` with the manager: the order is void on both, and the
  // share is given back once, on `taking`.
  const auto voided_once = [&](const OutletTill& voiding, const OutletTill& taking, const std::string& order,
                               const std::string& shown) {
    const std::int64_t on_till = refunds_on(till), on_hub = refunds_on(hub);
    const Answer voided = voiding.call("order_void", void_payload(order, by_manager() + shown));
    ASSERT_TRUE(voided.ok) << voided.message;
    EXPECT_EQ(text_at(voided.value, "status"), "void");
    for (const OutletTill* t : {&till, &hub}) {
      SCOPED_TRACE(t->name);
      ASSERT_TRUE(within(30s, [&] { return floor_of(*t, order) == "status void"; })) << floor_of(*t, order);
      EXPECT_EQ(refunds_on(*t), (t == &taking ? 1 : 0) + (t == &till ? on_till : on_hub));
    }
    EXPECT_EQ(count_in(taking.data(), "SELECT COUNT(*) FROM rest_bill WHERE order_local_id = '" + order + "'"), 0);
  };

  ASSERT_NO_THROW(sample_order_with_water_to_send(till, "G3-A", "G3"));
  EXPECT_EQ(text_at(*member(pay_share(till, "G3-A", 1, "45.23"), "order"), "status"), "open");
  const std::string shown = refunds_shown(till, "G3-A");
  EXPECT_EQ(shown, R"(,"refunds":[{"mode":"Card","amount":"45.23"}])");
  const std::string before = held_of(till, "G3-A"), before_on_hub = held_of(hub, "G3-A");
  const Answer unapproved = till.call("order_void", void_payload("G3-A", shown));
  EXPECT_FALSE(unapproved.ok);
  EXPECT_EQ(unapproved.message, "Conflict: order G3-A has 45.23 taken on its bill: take the rest of the bill, or a "
                                "manager voids it to refund it");
  EXPECT_EQ(held_of(till, "G3-A"), before);
  EXPECT_EQ(held_of(hub, "G3-A"), before_on_hub);
  ASSERT_NO_FATAL_FAILURE(voided_once(till, till, "G3-A", shown));

  ASSERT_NO_THROW(sample_order_with_water_to_send(hub, "G4-H", "G4"));
  EXPECT_EQ(text_at(*member(pay_share(hub, "G4-H", 1, "45.23"), "order"), "status"), "open");
  // The paired till shows the share as the hub's: nothing of it goes back
  // on this till.
  const std::string shown_on_till = refunds_shown(till, "G4-H");
  EXPECT_EQ(shown_on_till, R"(,"refunds":[])");
  const json::Value held_there = *member(value_of(till, "quote_bill", R"({"request":)" +
                                                                          request_in("G4-H", std::string(kInThree)) +
                                                                          "}"),
                                         "heldElsewhere");
  EXPECT_EQ(json::to_string(held_there), R"([{"amount":"45.23","deviceName":"Counter 1","modes":["Card"]}])");
  const std::string on_till = held_of(till, "G4-H"), on_hub = held_of(hub, "G4-H");
  const Answer elsewhere = till.call("order_void", void_payload("G4-H", by_manager() + shown_on_till));
  EXPECT_FALSE(elsewhere.ok);
  EXPECT_EQ(elsewhere.message, "Conflict: This bill is being paid on Counter 1 by Amal Rahman");
  EXPECT_EQ(held_of(till, "G4-H"), on_till);
  EXPECT_EQ(held_of(hub, "G4-H"), on_hub);
  ASSERT_NO_FATAL_FAILURE(voided_once(hub, hub, "G4-H", refunds_shown(hub, "G4-H")));
}

}  // namespace
