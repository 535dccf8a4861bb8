/*
 * Payments on account are driven here as the till's commands, mostly receive_credit_payment and at
 * the end credit_bills, with the whole reply or parts of it compared. The fixture seeds customers
 * and a cached list of open bills straight into the tables, and GoogleTest builds it anew for each
 * test, so no receipt carries over. After a payment the tests read account_receipt, sync_outbox
 * and audit_event, since one accepted request has to leave one row in each. Within a test the
 * order of calls matters: earlier receipts change what is open on the bills and what the shift
 * adds up to.
 */
#include <gtest/gtest.h>

#include <string>

#include "pos_core/base/clock.hpp"
#include "pos_core/service/customers/input.hpp"
#include "pos_core/service/receive_payment.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/credit_commands.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// The outlet (Mode 0 cash, Mode 1 and Mode 2 bank) with House Accounts on
// and chosen bills allowed; Amal (CUST-A) owes SINV-A 30.00 and SINV-B
// 50.00 by the cached list; Dana is disabled; Nada is not on the server yet.
class CreditPaymentCommands : public ::testing::Test {
 protected:
  // Runs before each test; a failed ASSERT here keeps the test body from running. The rows are
  // written with plain SQL, so no command and no outbox event stands behind them, and the tests
  // can count payment events from zero.
  void SetUp() override {
    auto& s = c_.service();
    ASSERT_TRUE(s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      // Both sections are needed: "features" tells what the server can do, with
      // credit_settle_invoices for chosen bills, and "credit" turns House Accounts on. The first
      // test takes them away one after the other to reach the refusals that depend on them.
      restaurant_testing::edit_bootstrap(conn, s.clock().now(),
                                         {{"features", R"({"restaurant_credit":1,"credit_settle_invoices":1})"},
                                          {"credit", R"({"enabled":1})"}});
      return {};
    }));
    // Each row serves a different path: CUST-A can pay, c-d is found but disabled, c-n has no
    // erp_name, and the walk-in row exists so that its refusal is about being the walk-in customer
    // and not about a missing one.
    s.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
           "updated_at, disabled, credit_enabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', 'synced', 'x', 'x', 0, 1), "
           "('c-d', 'CUST-D', 'Dana', 'dana', 'synced', 'x', 'x', 1, 1), "
           "('c-n', NULL, 'Nada', 'nada', 'local', 'x', 'x', 0, 1), "
           "('c-w', 'Walk-in Customer', 'Walk-in', 'walk-in', 'synced', 'x', 'x', 0, 1)");
    const std::string now = pos_core::clock::iso(s.clock().now());
    // The head row carries the total of the two bills inserted next, 3000 + 5000 = 8000 minor
    // units, with no advance. Change a bill and this sum has to follow. Its fetched_at is also
    // what the last test uses as the sync time of its copied sales.
    s.exec("INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
           "fetched_at) VALUES ('CUST-A', 8000, 0, 0, NULL, '" + now + "')");
    // Total and outstanding get the same figure, so both bills start wholly unpaid. The outlet
    // stays NULL until the last test sets it for SINV-B.
    for (const auto& [name, minor] : {std::pair{"SINV-A", 3000}, std::pair{"SINV-B", 5000}})
      s.exec("INSERT INTO customer_open_invoice (customer_key, key, name, local_id, offline_number, outlet, "
             "posting_date, grand_total_minor, outstanding_minor, fetched_at) VALUES ('CUST-A', '" + std::string(name) +
             "', '" + name + "', NULL, NULL, NULL, '2026-01-01', " + std::to_string(minor) + ", " +
             std::to_string(minor) + ", 'x')");
  }
  // Wraps bare members into the command's argument object: "amount":"1" becomes
  // {"input":{"amount":"1"}}. The members must not end with a comma, or the JSON is broken and the
  // case fails for the wrong reason.
  static std::string input(const std::string& members) { return R"({"input":{)" + members + "}}"; }
  std::int64_t count(const std::string& sql) { return c_.service().count(sql); }
  ServiceCommands c_;
};

TEST_F(CreditPaymentCommands, RefusalsInTheirOrder) {
  // Ends with a comma because further members follow it in each use.
  const std::string amal = R"("customerKey":"CUST-A",)";
  // One refused request: the members to send, and the code and message that must come back word
  // for word.
  struct Case {
    std::string members;
    const char* code;
    std::string message;
  };
  // 1001 entries, one over the limit of 1000, all naming the same bill. The refusal therefore
  // shows that the limit counts entries as sent, before repeated names are folded into one. The
  // comma goes before each entry but the first, and the closing "]," lets other members follow.
  const std::string ticks_1001 = [] {
    std::string list = R"("invoices":[)";
    for (int i = 0; i < 1001; ++i) list += std::string(i ? "," : "") + "\"SINV-A\"";
    return list + "],";
  }();
  const Case cases[] = {
      {amal + R"("modeOfPayment":"Mode 0","amount":"1","clientRef":")" + std::string(81, 'r') + "\"", "validation",
       "Request id is limited to 80 characters"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"1","clientRef":"a\u0001b")", "validation",
       "Request id contains invalid characters"},
      {amal + ticks_1001 + R"("modeOfPayment":"Mode 0","amount":"1")", "validation",
       "A payment can name at most 1000 bills"},
      {amal + R"("invoices":["  "],"modeOfPayment":"Mode 0","amount":"1")", "validation",
       "A chosen bill is not a bill name"},
      {amal + R"("invoices":["SINV\tA"],"modeOfPayment":"Mode 0","amount":"1")", "validation",
       "A chosen bill is not a bill name"},
      {amal + R"("invoices":[")" + std::string(141, 'b') + R"("],"modeOfPayment":"Mode 0","amount":"1")",
       "validation", "A chosen bill is not a bill name"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"1.001")", "validation", "Amount: more than 2 decimals"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"abc")", "validation", "Amount: invalid number \"abc\""},
      {amal + R"("modeOfPayment":"Mode 0","amount":"0")", "validation", "The amount must be more than zero"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"-5")", "validation", "The amount must be more than zero"},
      {amal + R"("modeOfPayment":"mode 0","amount":"5")", "validation",
       "Mode of payment \"mode 0\" is not allowed on this POS Profile"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"5","reference":")" + std::string(141, 'x') + "\"", "validation",
       "Reference is limited to 140 characters"},
      {amal + R"("modeOfPayment":"Mode 0","amount":"5","note":")" + std::string(501, 'x') + "\"", "validation",
       "Note is limited to 500 characters"},
      {amal + R"("modeOfPayment":"Mode 1","amount":"5","reference":"  ")", "validation",
       "A card or bank payment needs its reference (slip or transfer number)"},
      {R"("customerKey":"nobody","modeOfPayment":"Mode 0","amount":"5")", "not_found", "Customer not found"},
      {R"("customerKey":"c-d","modeOfPayment":"Mode 0","amount":"5")", "validation", "Customer is disabled"},
      {R"("customerKey":"Walk-in Customer","modeOfPayment":"Mode 0","amount":"5")", "validation",
       "A payment on account needs a named customer, not the walk-in customer"},
      {amal + R"("invoices":["SINV-A"],"modeOfPayment":"Mode 0","amount":"35")", "advance_unconfirmed",
       "5.00 is more than the selected bills. Keep it as advance on the account?"},
  };
  // The cases share one till, which works because a refused request leaves nothing behind; the
  // counts after the loop check that.
  for (const auto& c : cases) {
    // Cut to 120 characters because some cases carry very long members, the one with 1001 bills
    // above all.
    SCOPED_TRACE(c.members.substr(0, 120));
    EXPECT_EQ(c_.call("receive_credit_payment", input(c.members)), ServiceCommands::error_of(c.code, c.message));
  }
  // Without modeOfPayment the request must fail, but its wording is not pinned here.
  EXPECT_FALSE(c_.call("receive_credit_payment", R"({"input":{"customerKey":"CUST-A","amount":"1"}})").ok);
  // A refusal must not leave a receipt, an event for the server or an audit row, so all three
  // tables are checked after the whole list of cases.
  EXPECT_EQ(count("SELECT count(*) FROM account_receipt"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'payment_received'"), 0);

  // Chosen bills need the server's feature.
  auto& s = c_.service();
  ASSERT_TRUE(s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // The features are set again without credit_settle_invoices while credit stays on, so the next
    // refusal can only come from the chosen bill.
    restaurant_testing::edit_bootstrap(conn, s.clock().now(), {{"features", R"({"restaurant_credit":1})"}});
    return {};
  }));
  EXPECT_EQ(c_.call("receive_credit_payment", input(amal + R"("invoices":["SINV-A"],"modeOfPayment":"Mode 0","amount":"5")")),
            ServiceCommands::error_of("validation",
                                      "This server cannot settle chosen bills yet; settle without choosing bills"));
  // Without the server's credit section the House Account is off for the
  // command; the core refuses on its own too.
  ASSERT_TRUE(s.restaurant().db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // A null takes the place of the whole credit section.
    restaurant_testing::edit_bootstrap(conn, s.clock().now(), {{"credit", nullptr}});
    return {};
  }));
  EXPECT_EQ(c_.call("receive_credit_payment", input(amal + R"("modeOfPayment":"Mode 0","amount":"5")")),
            ServiceCommands::error_of("credit_off", "House Account is not switched on for this outlet"));
  // Same customer, mode and amount as the request just refused, but handed straight to the core's
  // receive_payment. The command's own check for credit_off is not on this path, so the different
  // message proves that the core holds its own guard.
  pos_core::types::ReceiptInput in{"CUST-A", "Mode 0", "5", {}, {}, {}, {}, false};
  auto& app = s.restaurant().app();
  auto direct = app.with_db([&](pos_core::db::Connection& conn) {
    return pos_core::service::receipts::receive_payment(conn, in, std::nullopt, app.shift_rule(), app.clock());
  });
  // Must be an ASSERT: reading error() from a result that holds a value is undefined.
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message, "Receiving payments on account needs the server to be updated first");
}

TEST_F(CreditPaymentCommands, OneReceiptPerRequestWithItsEventAndAuditRow) {
  auto& s = c_.service();
  // Customer, mode and request id are padded with blanks on purpose, and the amount has one
  // decimal. The reply and the row must show them trimmed, with 12.5 as 12.50, while the line
  // break and the tab inside the note survive.
  const std::string first = input(R"("customerKey":" CUST-A ","modeOfPayment":" Mode 0 ","amount":"12.5",)"
                                  R"("clientRef":" req-1 ","note":"line one\nline\ttwo")");
  const Reply a = c_.call("receive_credit_payment", first);
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_NE(a.json.find(R"("customerKey":"CUST-A","customerName":"Amal","modeOfPayment":"Mode 0","cash":true,)"
                        R"("currency":"SAR","amount":"12.50")"),
            std::string::npos)
      << a.json;
  // The same request again, even with other values: the first receipt.
  const Reply again = c_.call("receive_credit_payment",
                              input(R"("customerKey":"c-n","modeOfPayment":"Mode 1","amount":"99","reference":"R",)"
                                    R"("clientRef":"req-1")"));
  // Matched by request id alone: the id was stored trimmed as req-1, so this one without blanks
  // finds it. The whole reply equals the first, and the counts below stay at one, so a till that
  // sends again after a lost answer takes no second payment.
  EXPECT_EQ(again, a);
  EXPECT_EQ(count("SELECT count(*) FROM account_receipt"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM audit_event WHERE event_type = 'payment_received'"), 1);
  // In SQL, joining with NULL gives NULL for the whole text, so the two columns expected to be
  // empty go through coalesce. 1250 is 12.50 in minor units.
  EXPECT_EQ(s.text("SELECT client_ref || '|' || cash || '|' || amount_minor || '|' || note || '|' || "
                   "coalesce(reference, 'NULL') || '|' || coalesce(invoices, 'NULL') FROM account_receipt"),
            "req-1|1|1250|line one\nline\ttwo|NULL|NULL");
  const std::string id = s.text("SELECT local_id FROM account_receipt");
  const std::string payload = s.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Customer Payment'");
  // A customer with a server name is sent under "customer" only, and with no bill chosen the
  // "invoices" key is left out altogether instead of being sent empty.
  EXPECT_NE(payload.find(R"("customer":"CUST-A")"), std::string::npos) << payload;
  EXPECT_EQ(payload.find("customer_local_id"), std::string::npos) << payload;
  EXPECT_EQ(payload.find("invoices"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("amount":"12.50")"), std::string::npos) << payload;
  // Position 0 means that the label starts with "Payment ", not merely contains it.
  EXPECT_EQ(s.text("SELECT label FROM sync_outbox WHERE aggregate_type = 'Customer Payment'").find("Payment "), 0u);
  const std::string detail = s.text("SELECT detail_json FROM audit_event WHERE event_type = 'payment_received'");
  EXPECT_NE(detail.find(R"("customer":"CUST-A")"), std::string::npos) << detail;
  EXPECT_NE(detail.find(R"("amount":"12.50")"), std::string::npos) << detail;
  EXPECT_NE(detail.find(R"("balance_before":null)"), std::string::npos) << detail;
  // The audit row points at the receipt by its local id, which ties the two together.
  EXPECT_EQ(s.text("SELECT entity_id FROM audit_event WHERE event_type = 'payment_received'"), id);

  // A blank request id is none: two receipts.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(c_.call("receive_credit_payment",
                        input(R"("customerKey":"CUST-A","modeOfPayment":"Mode 0","amount":"1","clientRef":"  ")"))
                    .ok);
  // The first receipt and the two blank ones. A blank id is stored as NULL, so the second blank
  // request is not taken for a repeat of the first.
  EXPECT_EQ(count("SELECT count(*) FROM account_receipt"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM account_receipt WHERE client_ref IS NULL"), 2);

  // A card payment with its reference is listed in the shift, not counted
  // in the drawer; the cash ones are.
  ASSERT_TRUE(c_.call("receive_credit_payment",
                      input(R"("customerKey":"CUST-A","modeOfPayment":"Mode 1","amount":"7","reference":" R-7 ")"))
                  .ok);
  // The reference is stored trimmed, and Mode 1, a bank mode, gives cash 0.
  EXPECT_EQ(s.text("SELECT reference || '|' || cash FROM account_receipt WHERE mode_of_payment = 'Mode 1'"), "R-7|0");
  auto shift = s.restaurant().app().current_shift();
  // Two checks in one: the call must succeed, and there must be an open shift inside the result.
  ASSERT_TRUE(shift && *shift);
  const std::string shift_json = pos_core::json::to_string(pos_core::json::to_value(**shift));
  // 12.50 + 1.00 + 1.00 = 14.50 for Mode 0. The repeated req-1 adds nothing, nor does its 99, and
  // the 7.00 by card stays out of this sum.
  EXPECT_NE(shift_json.find(R"({"modeOfPayment":"Mode 0","amount":"14.50"})"), std::string::npos) << shift_json;
  EXPECT_EQ(s.text("SELECT count(DISTINCT shift_local_id) FROM account_receipt"), "1");
}

TEST_F(CreditPaymentCommands, ChosenBillsTheirPlanAndWhatTheEventWaitsFor) {
  auto& s = c_.service();
  // Two entries for one bill and a local bill not open: stored once each, in order.
  const Reply a = c_.call("receive_credit_payment",
                          input(R"("customerKey":"CUST-A","modeOfPayment":"Mode 0","amount":"30",)"
                                R"("invoices":[" SINV-A ","SINV-A","local:x"])"));
  ASSERT_TRUE(a.ok) << a.json;
  // The blanks around SINV-A are trimmed before the names are compared, otherwise " SINV-A " and
  // "SINV-A" would count as two bills.
  EXPECT_EQ(s.text("SELECT invoices FROM account_receipt"), R"(["SINV-A","local:x"])");
  // The full 3000 goes to SINV-A and leaves 0. local:x takes no money and is reported as skipped,
  // yet it does not cause a refusal.
  EXPECT_NE(a.json.find(R"("planned":{"rows":[{"key":"SINV-A","allocatedMinor":3000,"leftMinor":0}],)"
                        R"("advanceMinor":0,"skipped":["local:x"]})"),
            std::string::npos)
      << a.json;
  const std::string payload = s.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Customer Payment'");
  // The event carries the choice as stored, with the skipped key still in it, and not the plan
  // worked out on the till.
  EXPECT_NE(payload.find(R"("invoices":["SINV-A","local:x"])"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("advance_confirmed":false)"), std::string::npos) << payload;

  // Money over the chosen bill, confirmed: kept as advance. The cached list
  // already has the first payment taken off SINV-A (unsent receipts count).
  const Reply b = c_.call("receive_credit_payment",
                          input(R"("customerKey":"CUST-A","modeOfPayment":"Mode 0","amount":"55",)"
                                R"("invoices":["SINV-B"],"advanceConfirmed":true)"));
  ASSERT_TRUE(b.ok) << b.json;
  // 5500 paid less 5000 owed on SINV-B leaves 500 as advance. Without advanceConfirmed such a
  // payment ends in the advance_unconfirmed question, as the 35.00 case of the first test shows.
  EXPECT_NE(b.json.find(R"("rows":[{"key":"SINV-B","allocatedMinor":5000,"leftMinor":0}],"advanceMinor":500,)"),
            std::string::npos)
      << b.json;

  // Nothing chosen and more than all bills: no question, the rest is advance.
  const Reply c = c_.call("receive_credit_payment",
                          input(R"("customerKey":"CUST-A","modeOfPayment":"Mode 0","amount":"10")"));
  ASSERT_TRUE(c.ok) << c.json;
  // The two payments before have covered SINV-A and SINV-B, so nothing is left to settle and all
  // 1000 becomes advance. The cached rows themselves still say 3000 and 5000 were owed when
  // fetched.
  EXPECT_NE(c.json.find(R"("advanceMinor":1000)"), std::string::npos) << c.json;

  // A customer the server has not named yet: sent by its local id, and the
  // event waits for the customer's own pending event.
  pos_core::service::customers::NewCustomerInput noor;
  // Created through the app and not by SQL, because only then is there a Customer event in the
  // outbox for the payment to wait for. The seeded Nada has none.
  noor.customer_name = "Noor";
  noor.mobile_no = "0551234567";
  auto made = s.restaurant().app().create_customer(noor);
  ASSERT_TRUE(made) << made.error().message;
  const std::string noor_id = made->local_id;
  // Read before the payment is made, to be compared with its depends_on_event_id at the end.
  const std::string created_event =
      s.text("SELECT event_id FROM sync_outbox WHERE aggregate_type = 'Customer' AND aggregate_local_id = '" + noor_id + "'");
  const Reply n = c_.call("receive_credit_payment", input(R"("customerKey":")" + noor_id + R"(","modeOfPayment":"Mode 0","amount":"4")"));
  ASSERT_TRUE(n.ok) << n.json;
  // Holds the payload of Noor's payment. The receipt is found by customer_key, which is the local
  // id here since there is no server name to use.
  const std::string nada = s.text("SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Customer Payment' "
                                  "AND aggregate_local_id = (SELECT local_id FROM account_receipt WHERE customer_key = '" + noor_id + "')");
  // The reverse of CUST-A's payload: customer_local_id is present and "customer" is absent, so
  // exactly one of the two names the customer.
  EXPECT_NE(nada.find(R"("customer_local_id":")" + noor_id + "\""), std::string::npos) << nada;
  EXPECT_EQ(nada.find(R"("customer":)"), std::string::npos) << nada;
  // Ties the payment to the event that creates the customer, so that the server is not asked to
  // book money for someone it does not know.
  EXPECT_EQ(s.text("SELECT depends_on_event_id FROM sync_outbox WHERE aggregate_type = 'Customer Payment' "
                   "AND aggregate_local_id = (SELECT local_id FROM account_receipt WHERE customer_key = '" + noor_id + "')"),
            created_event);
}

TEST_F(CreditPaymentCommands, TheCustomersBillsWithThisTillsOwn) {
  auto& s = c_.service();
  s.exec(restaurant_testing::catalogue_item_sql("A", "1000"));
  // One item at 10, settled below with no payment at all and the full 10 on Amal's account. This
  // gives a real sale that is not in the cached list, and a complete row for the copies to start
  // from.
  ASSERT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1","table":"T1","covers":1,)"
                                      R"("items":[{"line_id":"L1","item_code":"A","qty":"1","rate":"10"}]}})").ok);
  const Reply paid = c_.call("settle_bill", R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}},)"
                                            R"("partId":"all","payments":[],"credit":{"customerKey":"c-a","amount":"10"}}})");
  ASSERT_TRUE(paid.ok) << paid.json;
  const std::string sale = s.text("SELECT local_id FROM sales_invoice");
  const std::string profile = s.text("SELECT pos_profile FROM sales_invoice");
  // Own sales copied from the first, synced before the list was fetched: one
  // the server named SINV-A (returned since), one it named SINV-C (paid: not
  // listed), one from 40 days ago.
  const auto copy = [&](const std::string& id, const char* erp, const char* days, bool is_return, const char* against,
                        std::int64_t on_account) {
    // Most columns come from the real sale, and only what the listing depends on is replaced. The
    // rounded total is fixed at 4000, so a bill showing 40.00 took its total from the copy.
    // synced_at is set to the list's own fetched_at, which places the copies in the time the list
    // already covers.
    s.exec("INSERT INTO sales_invoice (local_id, offline_number, pos_profile, company, customer, customer_local_id, "
           "customer_name, posting_date, posting_time, currency, currency_precision, total_qty, total_minor, "
           "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
           "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
           "is_return, on_account_minor, erp_name, return_against_local_id, synced_at) SELECT '" + id + "', 'N-" + id +
           "', pos_profile, company, customer, customer_local_id, customer_name, date(posting_date, '" + days +
           "'), posting_time, currency, currency_precision, total_qty, total_minor, net_total_minor, "
           "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, 4000, paid_amount_minor, "
           "change_amount_minor, tax_breakdown_json, cashier, 'synced', created_at, updated_at, " +
           (is_return ? "1" : "0") + ", " + std::to_string(on_account) + ", " + (erp ? "'" + std::string(erp) + "'" : "NULL") +
           ", " + (against ? "'" + std::string(against) + "'" : "NULL") +
           ", (SELECT fetched_at FROM customer_open_invoice_head) FROM sales_invoice WHERE local_id = '" +
           sale + "'");
  };
  // 2500 on account against the list's total of 3000, so the reply shows which figure comes from
  // which side.
  copy("own-a", "SINV-A", "-1 days", false, nullptr, 2500);
  // A return against own-a with no server name yet. It must not appear as a bill of its own, but
  // it turns SINV-A to cancelled with nothing outstanding.
  copy("ret-a", nullptr, "-0 days", true, "own-a", 0);
  copy("own-c", "SINV-C", "-2 days", false, nullptr, 4000);
  copy("own-old", "SINV-O", "-40 days", false, nullptr, 4000);
  // SINV-B has no sale on this till, so its outlet is what marks it as this outlet's bill; the
  // reply has it cancellable with a null localId.
  s.exec("UPDATE customer_open_invoice SET outlet = '" + profile + "' WHERE key = 'SINV-B'");

  const Reply r = c_.call("credit_bills", R"({"customerKey":" CUST-A "})");
  ASSERT_TRUE(r.ok) << r.json;
  // Dates are read back from the rows, as the sale's date follows the till's clock and cannot be
  // written down here.
  const std::string date = s.text("SELECT posting_date FROM sales_invoice WHERE local_id = '" + sale + "'");
  const std::string day_c = s.text("SELECT posting_date FROM sales_invoice WHERE local_id = 'own-c'");
  // Compared as a whole, so order and absent bills count too. The listed bills come first, then
  // the till's own from newer to older. SINV-A takes date and total from the list but number,
  // localId and the 25.00 from own-a. The new sale has no server name and goes by local: and its
  // id. SINV-C is no longer listed, so its outstanding is null, not 0.00. SINV-O, 40 days old, is
  // left out.
  EXPECT_EQ(r.json,
            R"([{"key":"SINV-A","localId":"own-a","name":"SINV-A","number":"N-own-a","postingDate":"2026-01-01",)"
            R"("total":"30.00","onAccount":"25.00","outstanding":"0.00","cancellable":false,"cancelled":true},)"
            R"({"key":"SINV-B","localId":null,"name":"SINV-B","number":"SINV-B","postingDate":"2026-01-01",)"
            R"("total":"50.00","onAccount":"50.00","outstanding":"50.00","cancellable":true,"cancelled":false},)"
            R"({"key":"local:)" + sale + R"(","localId":")" + sale + R"(","name":null,"number":"T1-000001",)"
            R"("postingDate":")" + date + R"(","total":"10.00","onAccount":"10.00","outstanding":"10.00",)"
            R"("cancellable":true,"cancelled":false},)"
            R"({"key":"SINV-C","localId":"own-c","name":"SINV-C","number":"N-own-c","postingDate":")" + day_c +
            R"(","total":"40.00","onAccount":"40.00","outstanding":null,"cancellable":true,"cancelled":false}])");
  EXPECT_EQ(c_.call("credit_bills", R"({"customerKey":"nobody"})"),
            ServiceCommands::error_of("not_found", "Customer not found"));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
