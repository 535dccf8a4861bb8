/*
 * Runs the built-in document handlers directly against a test database and checks both what they
 * return and the rows they leave behind. The fixture prepares local rows and outbox events, builds
 * the event a till pushes to the hub, and closes events so that they stop holding others back. The
 * tests follow a document's path: acceptance at the hub with its label and dependency, the copy
 * into the branch tables, then the server's answer and later state changes. Order matters inside a
 * test, as later steps often rely on rows, closed events or a cached profile from earlier ones.
 */
#include "pos_core/extension/builtin/aggregate.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::extension::builtin {
namespace {

using tavelo_testing::parsed;
using tavelo_testing::TestDb;

// Takes only text that parses, since the result is dereferenced without a check.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// Fills just the name and the modified time; a test that needs server totals, a result or the
// follow-up flag sets them on the returned document.
SyncedDoc synced(std::string name) {
  SyncedDoc doc;
  doc.erp_name = std::move(name);
  doc.modified = "2026-01-05 10:00:00";
  return doc;
}

// GoogleTest builds a new fixture for each test, so rows, events and a cached profile never carry
// over from one test to the next.
class BuiltinAggregate : public ::testing::Test {
 protected:
  BuiltinAggregate() : db_(true) {}

  db::Connection& conn() { return db_.conn(); }
  clock::Instant now() { return db_.clock().now(); }
  // Joining NULL with || makes the whole SQL text NULL, so queries over nullable columns wrap them
  // in COALESCE to keep the other parts readable.
  std::optional<std::string> text(std::string_view sql) { return *conn().query_text(sql); }
  // A missing value becomes -1, which no COUNT can return, so it cannot pass for an expected
  // count.
  std::int64_t count(std::string_view sql) { return conn().query_int64(sql)->value_or(-1); }

  // The row starts as 'queued', so a later 'synced' can only come from the handler under test. The
  // local id also serves as the customer's name.
  void customer(std::string_view local_id, std::optional<std::string> erp_name) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // fails again on the missing row.
    ASSERT_TRUE(conn().execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES (?1, ?2, ?1, ?1, 'queued', 't', 't')",
        local_id, erp_name));
  }

  // Stores a one-line invoice whose totals all equal grand_total, so a total difference can come
  // only from the server totals that a test passes in.
  void sale(std::string_view local_id, std::string_view grand_total) {
    repo::invoice::NewInvoice inv = tavelo_testing::sample_sale(local_id, "OFF-" + std::string(local_id));
    inv.totals.total_qty = D("1");
    inv.totals.total = D(grand_total);
    inv.totals.net_total = D(grand_total);
    inv.totals.grand_total = D(grand_total);
    inv.totals.rounded_total = D(grand_total);
    repo::invoice::NewInvoiceItem it;
    it.line_no = 1;
    it.item_code = "ITEM-1";
    it.item_name = "Tea";
    it.uom = "Nos";
    it.qty = D("1");
    it.conversion_factor = D("1");
    // With a quantity and conversion factor of 1, rate, amount and net amount must be the same
    // figure for the line to agree with the totals.
    it.rate = it.amount = it.net_amount = it.price_list_rate = D(grand_total);
    inv.items.push_back(it);
    auto r = repo::invoice::insert(conn(), inv, now());
    ASSERT_TRUE(r) << r.error().message;
  }

  // Queues an event and returns its id, which tests compare with depends_on. The order of calls is
  // the queue order, and the payment test depends on that.
  std::string event(std::string_view type, std::string_view local_id) {
    repo::outbox::NewEvent ev;
    ev.aggregate_type = std::string(type);
    ev.operation = "submit";
    ev.aggregate_local_id = std::string(local_id);
    ev.label = "x";
    ev.payload = json::Value::object();
    auto id = repo::outbox::insert(conn(), ev, now());
    // EXPECT is used because ASSERT needs a void function; after a failure the helper returns an
    // empty id.
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : "";
  }

  // Closes the event by SQL alone, without running a handler, so the only effect is that
  // hub_accept no longer finds it unsent.
  void done(const std::string& event_id) {
    ASSERT_TRUE(conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", event_id));
  }

  // The event's local_id is separate from any local_id inside the payload. Leaving it at "L1" lets
  // a test show which of the two a handler reads.
  PushedEvent pushed(std::string_view payload, std::string_view local_id = "L1") {
    PushedEvent e;
    e.event_id = "EV-1";
    e.operation = "submit";
    e.local_id = std::string(local_id);
    e.payload = parsed(payload);
    e.device_id = "DEV-2";
    e.device_short = "T02";
    return e;
  }

  TestDb db_;
  Aggregate customers_{kCustomer};
  Aggregate invoices_{kSalesInvoice};
  Aggregate shifts_{kShift};
  ReceiptAggregate receipts_;
  FacilityAggregate facilities_;
};

TEST_F(BuiltinAggregate, TablesAndOperations) {
  EXPECT_EQ(customers_.doc_table(), "customer");
  EXPECT_EQ(invoices_.doc_table(), "sales_invoice");
  EXPECT_EQ(shifts_.doc_table(), "shift");
  EXPECT_EQ(receipts_.doc_table(), "account_receipt");
  // FacilityAggregate does not override doc_table, so this checks the interface's default.
  EXPECT_EQ(facilities_.doc_table(), std::nullopt);
  for (const AggregateHandler* a : std::initializer_list<const AggregateHandler*>{&customers_, &invoices_, &shifts_,
                                                                                 &receipts_, &facilities_})
    EXPECT_EQ(a->operations(), std::vector<std::string>{"submit"}) << a->aggregate_type();
}

// CUST-1 starts on C-OLD and the server then gives it to C-NEW. The old row is kept but loses the
// name and is disabled, so one server name never points at two local customers.
TEST_F(BuiltinAggregate, ACustomersServerNameMovesAwayFromAnotherRow) {
  customer("C-OLD", "CUST-1");
  customer("C-NEW", std::nullopt);
  SyncedDoc doc = synced("CUST-1");
  ASSERT_TRUE(customers_.on_synced(conn(), "C-NEW", doc, now()));
  EXPECT_EQ(text("SELECT COALESCE(erp_name, 'null') || '|' || disabled FROM customer WHERE local_id = 'C-OLD'"),
            "null|1");
  EXPECT_EQ(text("SELECT erp_name || '|' || disabled || '|' || sync_state FROM customer WHERE local_id = 'C-NEW'"),
            "CUST-1|0|synced");
}

// Covers the three outcomes for an invoice: an unknown one, one whose server totals differ, and a
// follow-up for one already synced.
TEST_F(BuiltinAggregate, InvoiceAcceptanceAndTotalDifferences) {
  SyncedDoc doc = synced("SINV-1");
  doc.followup = true;
  EXPECT_TRUE(invoices_.on_synced(conn(), "MISSING", doc, now()));
  doc.followup = false;
  // The same missing invoice is an error when the answer is not a follow-up, because the document
  // just pushed must exist here.
  EXPECT_EQ(invoices_.on_synced(conn(), "MISSING", doc, now()).error(),
            error::internal("pushed invoice missing locally"));

  sale("INV-1", "10.01");
  // At two decimals 10.005 becomes 1000 minor units while the till holds 1001, so a conflict is
  // due. Rounding the half up would give 1001 on both sides and hide it.
  doc.totals = ServerTotals{D("10.005"), D("10.00")};
  ASSERT_TRUE(invoices_.on_synced(conn(), "INV-1", doc, now()));
  EXPECT_EQ(text("SELECT erp_name || '|' || sync_state || '|' || server_grand_total_minor FROM sales_invoice"),
            "SINV-1|synced|1000");
  EXPECT_EQ(text("SELECT doctype || '|' || local_id || '|' || erp_name || '|' || conflict_type || '|' || "
                 "local_json || '|' || server_json FROM sync_conflict"),
            R"(Sales Invoice|INV-1|SINV-1|total_difference|{"grand_total_minor":1001,"rounded_total_minor":1001}|)"
            R"({"grand_total_minor":1000,"rounded_total_minor":1000})");

  // Equal grand totals with another rounded total raise nothing.
  sale("INV-2", "10.00");
  doc.erp_name = "SINV-2";
  // Only the rounded total differs, 995 against 1000 minor units. The count stays at 1, which is
  // the conflict raised by INV-1.
  doc.totals = ServerTotals{D("10.00"), D("9.95")};
  ASSERT_TRUE(invoices_.on_synced(conn(), "INV-2", doc, now()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_conflict"), 1);

  // A follow-up for a synced invoice changes nothing.
  doc.followup = true;
  // A different name makes an unwanted write visible: the row must still say SINV-2.
  doc.erp_name = "SINV-OTHER";
  ASSERT_TRUE(invoices_.on_synced(conn(), "INV-2", doc, now()));
  EXPECT_EQ(text("SELECT erp_name FROM sales_invoice WHERE local_id = 'INV-2'"), "SINV-2");
}

// Neither a second move to Synced nor a later error may touch synced_at; it keeps the first time
// while state and error follow the latest call.
TEST_F(BuiltinAggregate, SyncedAtIsSetOnceAndKept) {
  sale("INV-1", "5");
  const auto first = now();
  ASSERT_TRUE(invoices_.set_state(conn(), "INV-1", types::DocSyncState::Synced, std::nullopt, first));
  // Without this step a rewritten synced_at would hold the same text as the first, and the check
  // below could not tell them apart.
  db_.clock().advance(std::chrono::seconds(10));
  ASSERT_TRUE(invoices_.set_state(conn(), "INV-1", types::DocSyncState::Synced, std::nullopt, now()));
  ASSERT_TRUE(invoices_.set_state(conn(), "INV-1", types::DocSyncState::Error, "boom", now()));
  EXPECT_EQ(text("SELECT sync_state || '|' || sync_error || '|' || synced_at FROM sales_invoice"),
            "error|boom|" + clock::iso(first));
}

// All three events start unsent and are closed one by one, so each answer shows which dependency
// comes next in rank.
TEST_F(BuiltinAggregate, InvoiceDependenciesAtTheHub) {
  const auto sale_event = event(kSalesInvoice, "SALE-1");
  const auto customer_event = event(kCustomer, "C-1");
  const auto facility_event = event(kCreditFacility, "credit-facility:CUST-9");

  auto dep = [&](std::string_view payload) { return invoices_.hub_accept(conn(), pushed(payload))->depends_on; };
  // The sale and the customer are both unsent here, and the sale wins.
  EXPECT_EQ(dep(R"({"return_against_local_id":"SALE-1","customer_local_id":"C-1"})"), sale_event);
  done(sale_event);
  EXPECT_EQ(dep(R"({"return_against_local_id":"SALE-1","customer_local_id":"C-1"})"), customer_event);
  done(customer_event);
  // The facility event is still unsent, but this payload names no server customer, so it is not
  // matched.
  EXPECT_EQ(dep(R"({"return_against_local_id":"SALE-1","customer_local_id":"C-1"})"), std::nullopt);
  // The facility's event is found by the id "credit-facility:" followed by the customer's server
  // name.
  EXPECT_EQ(dep(R"({"customer":"CUST-9"})"), facility_event);
  done(facility_event);
  EXPECT_EQ(dep(R"({"customer":"CUST-9"})"), std::nullopt);
}

TEST_F(BuiltinAggregate, HubLabels) {
  EXPECT_EQ(customers_.hub_accept(conn(), pushed(R"({"customer_name":"Sara"})"))->label,
            "Customer \u00b7 Sara \u00b7 T02");
  // A missing shift number leaves the first part empty but keeps the separator.
  EXPECT_EQ(shifts_.hub_accept(conn(), pushed(R"({})"))->label, " \u00b7 Shift");
  EXPECT_EQ(shifts_.hub_accept(conn(), pushed(R"({"shift_number":7})"))->label, "7 \u00b7 Shift");
  // The text "1" counts as a return. With no profile cached the amount is printed plainly, so
  // "12.50" loses its last zero.
  EXPECT_EQ(invoices_.hub_accept(conn(), pushed(R"({"offline_number":"T02-9","is_return":"1",
                                                 "client_totals":{"rounded_total":"12.50"}})"))
                ->label,
            "T02-9 \u00b7 Return \u00b7 12.5");
  // From here amounts in labels use the profile's two decimals, and a total sent as a JSON number
  // works like one sent as text.
  tavelo_testing::cache_profile(conn(), now(), 2);
  const auto label = invoices_.hub_accept(conn(), pushed(R"({"offline_number":"T02-9",
                                                           "client_totals":{"rounded_total":12.5}})"))
                         ->label;
  EXPECT_TRUE(label.starts_with("T02-9 \u00b7 Sale \u00b7 ")) << label;
  EXPECT_NE(label.find("12.50"), std::string::npos) << label;
}

TEST_F(BuiltinAggregate, HubCopiesOfInvoicesAndShifts) {
  // The lines cover the defaults: B is 2 x 6 = 12 stock units at position 1; A keeps its own
  // line_no 7, takes factor 1 and has its batch trimmed; the second B gets its position, 3; the
  // entry without item_code yields no stock line.
  const std::string invoice = R"({"local_id":"INV-9","offline_number":"T02-9","currency":"SAR",
      "client_totals":{"grand_total":"20"},"customer":"CUST-1","items":[{"item_code":"B","qty":"2",
      "conversion_factor":"6"},{"item_code":"A","qty":"-1","line_no":7,"batch_no":" BT "},{"item_code":"B","qty":1},
      {"qty":3}]})";
  std::vector<std::string> touched{"Z"};
  auto ev = pushed(invoice, "INV-9");
  ASSERT_TRUE(invoices_.hub_stored(conn(), ev, invoice, touched, now()));
  // What the caller already had stays in front, and each item code is added once although B occurs
  // on two lines.
  EXPECT_EQ(touched, (std::vector<std::string>{"Z", "A", "B"}));
  // The payload has no rounded total or customer name, so these fall back to the grand total and
  // the customer's id.
  EXPECT_EQ(text("SELECT device_id || '|' || device_short || '|' || event_id || '|' || grand_total || '|' || "
                 "rounded_total || '|' || customer_name || '|' || sync_state FROM branch_invoice"),
            "DEV-2|T02|EV-1|20|20|CUST-1|at_hub");
  EXPECT_EQ(text("SELECT group_concat(line_no || ':' || item_code || ':' || stock_qty || ':' || "
                 "COALESCE(batch_no, '-'), ' ') FROM (SELECT * FROM branch_stock_line ORDER BY line_no)"),
            "1:B:12:- 3:B:1:- 7:A:-1:BT");

  const std::string shift = R"({"local_id":"SH-1","shift_number":"T02-S1","cashier":"u1","opened_at":"t0"})";
  auto sev = pushed(shift, "SH-1");
  ASSERT_TRUE(shifts_.hub_stored(conn(), sev, shift, touched, now()));
  db_.clock().advance(std::chrono::seconds(5));
  // A second push with the same local_id must leave the first copy whole, including its stored
  // payload text.
  const std::string again = R"({"local_id":"SH-1","shift_number":"CHANGED"})";
  ASSERT_TRUE(shifts_.hub_stored(conn(), pushed(again, "SH-1"), again, touched, now()));
  EXPECT_EQ(text("SELECT shift_number || '|' || cashier || '|' || COALESCE(closed_at, 'null') || '|' || sync_state "
                 "|| '|' || payload_json FROM branch_shift"),
            "T02-S1|u1|null|at_hub|" + shift);
  // The event itself carries "L1", so the error shows that the shift's id is read from the
  // payload.
  EXPECT_EQ(shifts_.hub_stored(conn(), pushed("{}"), "{}", touched, now()).error(),
            error::internal("shift payload without local_id"));
  // The event holds a valid parsed payload here; the failure comes from the text argument, which
  // hub_stored parses itself.
  EXPECT_TRUE(shifts_.hub_stored(conn(), pushed("{}"), "{nope", touched, now())
                  .error()
                  .message.starts_with("serialization error: "));
}

// A default blocked event is enough, as the refusal depends on the handler's type, which is also
// named in the message.
TEST_F(BuiltinAggregate, RefusedDocumentsAreNeverDismissed) {
  Dismissal d{conn(), {}};
  repo::outbox::BlockedEvent blocked;
  EXPECT_EQ(invoices_.on_dismissed(d, blocked).error(),
            error::validation("A refused Sales Invoice cannot be dismissed; fix it in tavelo erp and retry it"));
  EXPECT_EQ(receipts_.on_dismissed(d, blocked).error().message,
            "A refused Customer Payment cannot be dismissed; fix it in tavelo erp and retry it");
  EXPECT_EQ(facilities_.on_dismissed(d, blocked).error().message,
            "A refused Customer Credit Facility cannot be dismissed; fix it in tavelo erp and retry it");
}

TEST_F(BuiltinAggregate, PaymentsAreCheckedAtTheHub) {
  // Each entry is raw JSON, covering zero, a negative, text that is no number, and null. The mode
  // of payment is always present, so only the amount can cause the refusal.
  for (const char* amount : {R"("0")", R"("-1")", R"("abc")", "null"}) {
    auto r = receipts_.hub_accept(conn(), pushed(std::string(R"({"mode_of_payment":"Cash","amount":)") + amount + "}"));
    ASSERT_FALSE(r) << amount;
    EXPECT_EQ(r.error(), error::validation("A payment is for more than zero")) << amount;
  }
  EXPECT_EQ(receipts_.hub_accept(conn(), pushed(R"({"amount":"5"})")).error(),
            error::validation("A payment names its mode of payment"));
  auto ok = receipts_.hub_accept(conn(), pushed(R"({"mode_of_payment":"Cash","amount":" 12.50 "})"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->label, "Payment 12.5 \u00b7 T02");
  EXPECT_EQ(ok->depends_on, std::nullopt);
  EXPECT_TRUE(receipts_.hub_accept(conn(), pushed(R"({"mode_of_payment":"Cash","amount":12.5})")));

  const auto c = event(kCustomer, "C-1");
  const auto s = event(kSalesInvoice, "INV-7");
  // The "local:" prefix marks an invoice by its local id, and the entry 3, which is not text, is
  // passed over. With customer and invoice both unsent, the payment waits for the one queued last.
  auto dep = receipts_.hub_accept(
      conn(), pushed(R"({"mode_of_payment":"Cash","amount":1,"customer_local_id":"C-1","invoices":["local:INV-7",3]})"));
  EXPECT_EQ(dep->depends_on, s);  // queued after the customer
  done(s);
  done(c);
  dep = receipts_.hub_accept(
      conn(), pushed(R"({"mode_of_payment":"Cash","amount":1,"customer_local_id":"C-1","invoices":["local:INV-7"]})"));
  EXPECT_EQ(dep->depends_on, std::nullopt);

  tavelo_testing::cache_profile(conn(), now(), 3);
  auto label = receipts_.hub_accept(conn(), pushed(R"({"mode_of_payment":"Cash","amount":"12.5"})"))->label;
  EXPECT_NE(label.find("12.500"), std::string::npos) << label;
}

TEST_F(BuiltinAggregate, PaymentCopiesAtTheHubArePruned) {
  const std::string p = R"({"mode_of_payment":"Cash","amount":"12.50","customer":"CUST-1"})";
  std::vector<std::string> touched;
  // Storing a payment needs the cached profile, whose precision turns 12.50 into 1250 minor units.
  EXPECT_EQ(receipts_.hub_stored(conn(), pushed(p, "R1"), p, touched, now()).error(),
            error::internal("the hub has no POS Profile"));
  tavelo_testing::cache_profile(conn(), now(), 2);
  ASSERT_TRUE(receipts_.hub_stored(conn(), pushed(p, "R1"), p, touched, now()));
  // A repeated push of R1 with another amount must not replace the first copy.
  const std::string other = R"({"mode_of_payment":"Cash","amount":"99"})";
  ASSERT_TRUE(receipts_.hub_stored(conn(), pushed(other, "R1"), other, touched, now()));
  EXPECT_EQ(text("SELECT amount_minor || '|' || customer || '|' || sync_state || '|' || event_id FROM branch_receipt"),
            "1250|CUST-1|at_hub|EV-1");
  // The two synced rows lie on either side of the 30-day limit, at 31 and 29 days.
  ASSERT_TRUE(conn().execute(
      "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at, synced_at) "
      "VALUES ('OLD', 'D', 1, 'synced', 't', 't', ?1), ('RECENT', 'D', 1, 'synced', 't', 't', ?2)",
      clock::iso(now() - std::chrono::hours(24 * 31)), clock::iso(now() - std::chrono::hours(24 * 29))));
  // Storing any new payment also prunes. R1 and R2 stay whatever their age, since they are
  // 'at_hub' and not yet synced.
  ASSERT_TRUE(receipts_.hub_stored(conn(), pushed(p, "R2"), p, touched, now()));
  EXPECT_EQ(text("SELECT group_concat(local_id, ',') FROM (SELECT local_id FROM branch_receipt ORDER BY local_id)"),
            "R1,R2,RECENT");
  EXPECT_TRUE(touched.empty());
}

TEST_F(BuiltinAggregate, AcceptedPaymentsKeepTheirAllocation) {
  ASSERT_TRUE(conn().execute(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at) VALUES ('R1', 'S', 'k', 'n', 'Cash', 100, 2, 't', "
      "'t')"));
  SyncedDoc doc = synced("PE-1");
  doc.result = parsed(R"({"payment":{"allocated":[1,2]}})");
  ASSERT_TRUE(receipts_.on_synced(conn(), "R1", doc, now()));
  // A payment that is not an object carries no allocation, and the one stored by the first answer
  // must survive it.
  doc.result = parsed(R"({"payment":[1]})");
  db_.clock().advance(std::chrono::seconds(3));
  ASSERT_TRUE(receipts_.on_synced(conn(), "R1", doc, now()));
  EXPECT_EQ(text("SELECT erp_name || '|' || sync_state || '|' || allocation FROM account_receipt"),
            R"(PE-1|synced|{"allocated":[1,2]})");
  // created_at is 't', so the second half decides: the repeat three seconds later moved updated_at
  // but not synced_at. ISO times compare correctly as text.
  EXPECT_EQ(text("SELECT synced_at = created_at OR synced_at < updated_at FROM account_receipt"), "1");
}

TEST_F(BuiltinAggregate, FacilityChangesWaitForTheirEarlierEvent) {
  EXPECT_EQ(facilities_.hub_accept(conn(), pushed(R"({"customer":"CUST-1"})"))->depends_on, std::nullopt);
  const auto f = event(kCreditFacility, "credit-facility:CUST-1");
  // The event's own local_id is "L1", so the earlier change can only be matched through the
  // payload.
  auto a = facilities_.hub_accept(conn(), pushed(R"({"local_id":"credit-facility:CUST-1","customer":"CUST-1"})"));
  EXPECT_EQ(a->depends_on, f);
  EXPECT_EQ(a->label, "House Account \u00b7 CUST-1 \u00b7 T02");
}

}  // namespace
}  // namespace pos_core::extension::builtin
