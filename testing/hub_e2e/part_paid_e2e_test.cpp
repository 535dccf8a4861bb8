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
// - The refund of a whole-order void made after the sale reached the site
//   (a return against the site's name of the sale) stands under the order's
//   channel, Dine-in, in the sales report by service provider, and the X's
//   list of bills names the order on it.
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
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
using hub_e2e::within;
using hub_e2e::bill_request;
using hub_e2e::by_manager;
using hub_e2e::floor_of;
using hub_e2e::member;
using hub_e2e::money_of;
using hub_e2e::must_ok;
using hub_e2e::order_with_bill_1_paid;
using hub_e2e::reached_the_site;
using hub_e2e::refunds_shown;
using hub_e2e::value_of;
using hub_e2e::void_payload;

constexpr std::string_view kManager = hub_e2e::kSampleManager;
constexpr std::string_view kWaiter = "chitra@olaya-bistro.test";  // Restaurant Captain
constexpr std::string_view kWaiterPin = "1357";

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
    bool listed = false;
    const json::Value list = value_of(*t, "list_orders", R"({"scope":"recent"})");
    for (const json::Value& o : list.as_array())
      if (text_at(o, "local_id") == order) {
        listed = true;
        EXPECT_EQ(text_at(o, "grand_total"), "81.65");
      }
    EXPECT_TRUE(listed);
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
  // says what can be done and where.
  struct Case {
    const OutletTill* voiding;
    std::string refusal;
  };
  for (const Case& c : {Case{&till, "Conflict: order G6-A has invoices; refund them with return invoices instead"},
                        Case{&hub, "Conflict: order G6-A has a bill paid on another till: void the dishes not yet "
                                   "paid, and refund the paid bill with a return in ERPNext"}}) {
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

}  // namespace
