/*
 * Sells through PosApp::sell on a test till and compares both the returned view and the rows left
 * in the database. Each test gets a fresh fixture with items A and B, so offline numbers start
 * again at T1-000001. A sale goes from the sale and pay builders through the sell helper into the
 * app, while count and till_.conn() look at the tables directly. Cash drawer pulses end in a
 * RecordingDrawer that the fixture shares with the till, so a test can read them or make them
 * fail.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/drawer/kick.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/sale_app.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::cart_line;
using tavelo_testing::SaleApp;
using tavelo_testing::TestItem;
using types::PaymentInput;
using types::SaleInput;

// Records every pulse; fails when told to.
class RecordingDrawer final : public drawer::DrawerPort {
 public:
  Result<std::vector<std::string>> list_printers() const override { return std::vector<std::string>{}; }
  Result<void> send(const drawer::DrawerTarget& target, std::span<const std::uint8_t> bytes) const override {
    std::lock_guard lock(mu_);
    sent_.push_back(target.text() + " " + std::to_string(bytes.size()));
    if (fail_) return error::fail(error::offline("Printer 10.0.0.7:9100 is not reachable: no answer"));
    return {};
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void fail(bool on) { fail_ = on; }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> sent_;
  std::atomic<bool> fail_{false};
};

// Turns the drawer on over the network with only a host given; the network port is left to the
// settings' default, which shows up as 9100 in the expected targets. The DrawerPort is shared, so
// the fixture keeps its own handle on what the app sends through it.
tavelo_testing::SaleAppOptions drawer_till(std::shared_ptr<RecordingDrawer> port) {
  tavelo_testing::SaleAppOptions o;
  o.settings.cash_drawer.enabled = true;
  o.settings.cash_drawer.connection = types::DrawerConnection::Network;
  o.settings.cash_drawer.host = "10.0.0.7";
  o.drawer = std::move(port);
  return o;
}

class Sell : public ::testing::Test {
 protected:
  Sell() : till_(drawer_till(port_)) {
    till_.item(TestItem("A", "10.00"));  // 11.50 with VAT
    till_.item(TestItem("B", "4.00"));   // 4.60 with VAT
  }
  static SaleInput sale(std::vector<types::CartLineInput> lines, std::vector<PaymentInput> payments) {
    SaleInput s;
    s.cart.lines = std::move(lines);
    s.payments = std::move(payments);
    return s;
  }
  static PaymentInput pay(std::string mode, std::string amount) { return {std::move(mode), std::move(amount), {}, {}}; }
  Result<types::InvoiceView> sell(const SaleInput& s) { return till_.app().sell(s, json::Value(), {}); }
  std::int64_t count(std::string_view sql) { return till_.count(sql); }
  // The last number handed out, or 0 while the counter has no row. Comparing it with 0 shows that
  // a refused sale did not use up a number, which a count of invoices could not show.
  std::int64_t next_invoice_seq() {
    return count("SELECT COALESCE((SELECT value FROM local_counter WHERE name = 'invoice_seq'), 0)");
  }

  // Must stay declared before till_: members are initialised in the order of their declarations,
  // and the constructor passes port_ on while it builds till_.
  std::shared_ptr<RecordingDrawer> port_ = std::make_shared<RecordingDrawer>();
  SaleApp till_;
};

TEST_F(Sell, StoresTheWholeSaleInOneGo) {
  // One A at 11.50 and two B at 4.60 make 20.70. Card takes 10.00, so 10.70 is left for cash, and
  // 20 tendered gives 9.30 back. The blanks around Cash B check that the mode is trimmed before it
  // is matched.
  auto r = sell(sale({cart_line("A", "1"), cart_line("B", "2")}, {pay("Card", "10.00"), pay(" Cash B ", "20")}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->summary.offline_number, "T1-000001");
  EXPECT_EQ(r->summary.grand_total, "20.70");
  EXPECT_EQ(r->change_amount, "9.30");
  EXPECT_EQ(r->cashier, "cashier@example.com");
  ASSERT_TRUE(r->summary.shift_local_id);  // the sale opened a shift
  EXPECT_EQ(count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_item"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_payment"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_tax"), 1);

  auto st = till_.conn().prepare(
      "SELECT aggregate_type, operation, label, payload_json, payload_hash FROM sync_outbox "
      "WHERE aggregate_local_id = ?1");
  ASSERT_TRUE(st);
  ASSERT_TRUE(st->bind_all(r->summary.local_id));
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(st->text(0), "Sales Invoice");
  EXPECT_EQ(st->text(1), "submit");
  EXPECT_TRUE(st->text(2).starts_with("T1-000001 · Sale · ")) << st->text(2);
  // The hash must be that of the payload text exactly as stored, so anything that rewrites
  // payload_json has to rewrite payload_hash with it.
  EXPECT_EQ(json::canonical::sha256_hex(st->text(3)), st->text(4));

  auto audit = till_.conn().query_text(
      "SELECT detail_json FROM audit_event WHERE event_type = 'sale_submitted' AND entity_id = ?1",
      r->summary.local_id);
  ASSERT_TRUE(audit && *audit);
  auto detail = json::parse(**audit);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->find("offline_number")->as_string(), "T1-000001");
  EXPECT_EQ(detail->find("total")->as_string(), "20.70");
  EXPECT_TRUE(detail->find("loyalty_points")->is_null());
  EXPECT_TRUE((*audit)->starts_with(R"({"bill_discount":"0.00","event_id":")")) << **audit;

  auto second = sell(sale({cart_line("B", "1")}, {pay("Cash A", "5")}));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->summary.offline_number, "T1-000002");
  EXPECT_EQ(second->summary.shift_local_id, r->summary.shift_local_id);
}

TEST_F(Sell, OnTheOutletHubTheSaleIsAlsoCopiedIntoTheBranchStore) {
  ASSERT_TRUE(sell(sale({cart_line("A", "1")}, {pay("Cash A", "20")})));
  // The till is not a hub yet, so the sale stays out of branch_invoice. It still takes T1-000001,
  // which is why the copy checked below is T1-000002.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 0);
  ASSERT_TRUE(till_.conn().execute("UPDATE device_profile SET role = 'hub' WHERE id = 1"));
  auto r = sell(sale({cart_line("A", "1"), cart_line("B", "2")}, {pay("Cash A", "30")}));
  ASSERT_TRUE(r) << r.error().message;
  // The two comparisons in the query give 1 when equal, so the closing |1|1 says that the copy
  // carries the same event id and the same payload text as the outbox row.
  auto copy = till_.conn().query_text(
      "SELECT b.offline_number || '|' || b.rounded_total || '|' || b.customer_name || '|' || b.sync_state || '|' || "
      "(b.event_id = o.event_id) || '|' || (b.payload_json = o.payload_json) FROM branch_invoice b "
      "JOIN sync_outbox o ON o.aggregate_local_id = b.local_id WHERE b.local_id = ?1",
      r->summary.local_id);
  ASSERT_TRUE(copy && *copy);
  EXPECT_EQ(**copy, "T1-000002|20.70|" + r->summary.customer_name + "|queued|1|1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"), 0);
}

TEST_F(Sell, TwoCardSlipsAreTwoPaymentRows) {
  const auto slip = [](std::string amount, std::string reference) {
    return PaymentInput{"Card", std::move(amount), {}, std::move(reference)};
  };
  // 8.28 and 12.42 add up to 20.70, stored in minor units as 828 + 1242 = 2070. The mode is the
  // same on both rows; the different references are what let them pass.
  auto r = sell(sale({cart_line("A", "1"), cart_line("B", "2")}, {slip("8.28", "slip-1"), slip("12.42", "slip-2")}));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->payments.size(), 2u);
  EXPECT_EQ(r->payments[0].reference, "slip-1");
  EXPECT_EQ(r->payments[1].reference, "slip-2");
  EXPECT_EQ(count("SELECT SUM(amount_minor) FROM sales_invoice_payment WHERE mode_of_payment = 'Card'"), 2070);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_payment WHERE reference IN ('slip-1', 'slip-2')"), 2);
  // The same slip twice is one payment entered twice: nothing is stored.
  auto twice = sell(sale({cart_line("A", "1")}, {slip("5.00", "slip-3"), slip("6.50", " slip-3 ")}));
  // 5.00 and 6.50 would cover the 11.50 due, so the amounts are not the reason for the refusal: "
  // slip-3 " equals "slip-3" once trimmed. The invoice count stays at 1, the sale above.
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "Card entered twice");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice"), 1);
}

TEST_F(Sell, ASaleThatIsNotReadBackIsAnsweredFromWhatWasWritten) {
  // The read-back fails on the till's settings, which the sale itself does
  // not read: the sale is stored and must be answered as stored.
  auto shadow = till_.app().with_db([](db::Connection& c) -> Result<void> {
    // SQLite looks up an unqualified name in the temp schema first, so this view hides the till's
    // settings table on this connection without touching it. A read of a real settings column then
    // fails, as the view has only the column unused.
    TRY(c.exec("CREATE TEMP VIEW settings AS SELECT 1 AS unused"));
    return {};
  });
  ASSERT_TRUE(shadow) << shadow.error().message;
  auto r = sell(sale({cart_line("A", "1"), cart_line("B", "2")}, {pay("Card", "10.00"), pay("Cash B", "20")}));
  // Proves that the view really breaks load_view; without this the test could pass on an ordinary
  // read-back. It has to run while the view is in place, and r may still be an error here, hence
  // the empty id.
  auto unreadable = till_.app().with_db([&](db::Connection& c) {
    return repo::invoice::load_view(c, r ? r->summary.local_id : std::string());
  });
  EXPECT_FALSE(unreadable);
  // Dropped before r is asserted, so the view is gone whatever the sale answered and the reads
  // below see the real table again.
  auto unshadow = till_.app().with_db([](db::Connection& c) -> Result<void> {
    TRY(c.exec("DROP VIEW temp.settings"));
    return {};
  });
  ASSERT_TRUE(unshadow) << unshadow.error().message;
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice"), 1);
  EXPECT_EQ(r->summary.offline_number, "T1-000001");
  EXPECT_EQ(r->summary.grand_total, "20.70");
  EXPECT_EQ(r->totals.rounded_total, "20.70");
  EXPECT_EQ(r->change_amount, "9.30");
  ASSERT_EQ(r->lines.size(), 2u);
  ASSERT_EQ(r->payments.size(), 2u);
  EXPECT_EQ(r->payments[0].mode_of_payment, "Card");
  EXPECT_EQ(r->payments[1].tendered, "20.00");
  // The answer is what a later read gives.
  auto stored = till_.app().with_db([&](db::Connection& c) { return repo::invoice::load_view(c, r->summary.local_id); });
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->summary.grand_total, r->summary.grand_total);
  EXPECT_EQ((*stored)->payments, r->payments);
  EXPECT_EQ((*stored)->totals.net_total, r->totals.net_total);
  EXPECT_EQ((*stored)->lines.size(), r->lines.size());
}

TEST_F(Sell, RefusalsStoreNothingAndDrawNoNumber) {
  // Ten rows are the most that pass the row count. All are Card with 0, so once the count lets
  // them through they fail later as a repeated mode, and the message tells which check answered.
  const std::vector<PaymentInput> ten(10, pay("Card", "0"));
  std::vector<PaymentInput> eleven = ten;
  eleven.push_back(pay("Card", "0"));
  auto with_remark = [](std::string remark) {
    auto s = sale({cart_line("B", "1")}, {pay("Cash B", "5")});
    s.remarks = std::move(remark);
    return s;
  };
  struct Case {
    const char* name;
    SaleInput sale;
    std::string want;
  };
  // Messages are compared in full, so they also show which check speaks first: the eleven Card
  // rows repeat a mode as well, yet the row count is what gets reported. The short case is 11.50
  // less 5, so 6.50.
  const Case cases[] = {
      {"eleven rows", sale({cart_line("B", "1")}, eleven), "Too many payment rows"},
      {"remark of 501", with_remark(std::string(501, 'r')), "Remarks is limited to 500 characters"},
      {"remark with a return", with_remark("a\rb"), "Remarks contains invalid characters"},
      {"nothing to price", sale({}, {pay("Cash B", "5")}), "Cart is empty"},
      {"a line that does not price", sale({cart_line("NOPE", "1")}, {pay("Cash B", "5")}),
       "Line 1: Unknown item"},
      {"short", sale({cart_line("A", "1")}, {pay("Cash B", "5")}), "Payment is short by 6.50 SR"},
      {"unknown mode", sale({cart_line("A", "1")}, {pay("Voucher", "20")}),
       "Mode of payment \"Voucher\" is not allowed on this POS Profile"},
      {"negative on account",
       [] {
         auto s = sale({cart_line("A", "1")}, {pay("Cash B", "20")});
         s.on_account = "-1";
         return s;
       }(),
       "On account: the amount must not be negative"},
  };
  for (const auto& c : cases) {
    auto r = sell(c.sale);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.want) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'Sales Invoice'"), 0);
  EXPECT_EQ(next_invoice_seq(), 0);

  // Ten rows pass the count (and reach the payment arithmetic).
  auto ten_rows = sell(sale({cart_line("A", "1")}, ten));
  ASSERT_FALSE(ten_rows);
  EXPECT_EQ(ten_rows.error().message, "Card entered twice");
  // Rows of 0 beside a real payment are accepted. T1-000001 shows that none of the refusals before
  // it used a number.
  auto ok = sell(sale({cart_line("A", "1")}, {pay("Cash A", "0"), pay("Card", "0"), pay("Cash B", "20")}));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->summary.offline_number, "T1-000001");
  // A remark of blanks alone counts as no remark. The sale after it is the upper edge: 500
  // characters pass where 501 were refused.
  auto blank_remark = sell(with_remark("   "));
  ASSERT_TRUE(blank_remark);
  EXPECT_EQ(blank_remark->remarks, std::nullopt);
  auto long_remark = sell(with_remark(std::string(500, 'r')));
  ASSERT_TRUE(long_remark) << long_remark.error().message;
}

TEST_F(Sell, CashOpensTheDrawerAfterTheCommitAndAFailedKickKeepsTheSale) {
  ASSERT_TRUE(sell(sale({cart_line("A", "1")}, {pay("Card", "11.50")})));
  EXPECT_TRUE(port_->sent().empty());
  auto half = sell(sale({cart_line("A", "2")}, {pay("Card", "11.50"), pay("Cash B", "11.50")}));
  ASSERT_TRUE(half);
  EXPECT_EQ(port_->sent(), std::vector<std::string>{"10.0.0.7:9100 5"});

  port_->fail(true);
  // The pulse fails after the sale is stored, so the sale still answers as a success and the
  // failure is left in the audit trail under the sale's id. drawer_opened stays at 1, from the
  // split sale.
  auto stored = sell(sale({cart_line("A", "1")}, {pay("Cash A", "20")}));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice"), 3);
  auto failed = till_.conn().query_text(
      "SELECT detail_json FROM audit_event WHERE event_type = 'drawer_failed' AND entity_id = ?1",
      stored->summary.local_id);
  ASSERT_TRUE(failed && *failed);
  EXPECT_EQ(**failed, R"({"error":"Printer 10.0.0.7:9100 is not reachable: no answer","reason":"sale",)"
                      R"("target":"10.0.0.7:9100"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'drawer_opened'"), 1);
}

TEST_F(Sell, ATerminalChargeMustPayExactlyWhatIsDue) {
  till_.exec(
      "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
      "bill_reference, state, reference, card_last4, started_at, updated_at) VALUES "
      "('tp-1', 'T1', 'geidea', 'Card', 'SAR', 2, 5000, 'B', 'approved', 'RRN', '4242', 't', 't')");
  // Four of A: 46.00 due; with B: 50.60.
  auto over = sell(sale({cart_line("A", "4")}, {{"Card", "50.00", "tp-1", {}}, pay("Cash B", "10")}));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Card is more than the amount due; start a new terminal payment");
  // The charge is 4.00 over the 46.00 due. After the refusal it is still unclaimed, so another
  // sale can use it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM terminal_payment WHERE used_by_invoice IS NULL"), 1);

  till_.item(TestItem("C", "39.13"));  // 45.00 with VAT (44.9995 rounds to 45.00)
  // 56.50 is due: the charge covers 50, and 6.50 comes out of the 10 in cash. Storing the sale
  // claims the charge, and the identical sale after it is refused for that reason.
  auto exact = sell(sale({cart_line("A", "1"), cart_line("C", "1")}, {{"Card", "50", "tp-1", {}}, pay("Cash B", "10")}));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(count("SELECT COUNT(*) FROM terminal_payment WHERE used_by_invoice IS NOT NULL"), 1);
  auto again = sell(sale({cart_line("A", "1"), cart_line("C", "1")}, {{"Card", "50", "tp-1", {}}, pay("Cash B", "10")}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "This terminal payment was already used on another sale");
}

TEST_F(Sell, LoyaltyRedemptionLowersTheCachedBalance) {
  till_.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
             "updated_at) VALUES ('c-1', 'CUST-1', 'Noura', 'noura', 'synced', 't', 't')");
  till_.app().keep_loyalty_balance(
      {"c-1", "CUST-1", "Gold", 250, *Decimal::from_text("0.05"), Decimal(100), till_.clock().now()});
  auto s = sale({cart_line("A", "1")}, {pay("Cash B", "6.50")});
  s.customer = "c-1";
  // 100 points at 0.05 are 5.00, which leaves 6.50 of the 11.50 for cash. The cached balance then
  // goes from 250 to 150 points and the redeemable amount from 100 to 95.
  s.loyalty = types::LoyaltyRedemption{"5.00", 100};
  auto r = sell(s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->customer_local_id, "c-1");
  auto cached = till_.app().loyalty_balance("c-1");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->points, 150);
  EXPECT_EQ(cached->redeemable_amount, Decimal(95));

  s.loyalty = types::LoyaltyRedemption{"7.55", 151};
  auto more = sell(s);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message, "Only 150 points are available");

  // The sale after this asks for a single point, far below the 150 left, so it is the age of the
  // balance, now over ten minutes, that brings up the message.
  till_.clock().advance(std::chrono::seconds(601));
  s.loyalty = types::LoyaltyRedemption{"0.05", 1};
  auto stale = sell(s);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "Check the customer's loyalty points again before redeeming");
}

TEST_F(Sell, ACustomerMadeHereWaitsForItsOwnDocument) {
  till_.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
             "updated_at) VALUES ('c-new', NULL, 'Salem', 'salem', 'queued', 't', 't')");
  repo::outbox::NewEvent made;
  made.label = "Salem";
  made.aggregate_type = "Customer";
  made.operation = "submit";
  made.aggregate_local_id = "c-new";
  made.payload = json::Value::object();
  // The customer's outbox event has to exist before the sale, because the sale's own event stores
  // its id in depends_on_event_id.
  auto event_id = repo::outbox::insert(till_.conn(), made, till_.clock().now());
  ASSERT_TRUE(event_id);
  auto s = sale({cart_line("A", "1")}, {pay("Cash B", "11.50")});
  s.customer = " c-new ";
  auto r = sell(s);
  ASSERT_TRUE(r) << r.error().message;
  // The customer's erp_name is NULL, so the invoice leaves customer NULL and refers to the
  // customer by local id, trimmed of its blanks.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice WHERE customer IS NULL AND customer_local_id = 'c-new'"), 1);
  auto depends = till_.conn().query_text("SELECT depends_on_event_id FROM sync_outbox WHERE aggregate_local_id = ?1",
                                         r->summary.local_id);
  ASSERT_TRUE(depends);
  EXPECT_EQ(*depends, *event_id);

  auto walk_in = sell(sale({cart_line("A", "1")}, {pay("Cash B", "11.50")}));
  ASSERT_TRUE(walk_in);
  EXPECT_EQ(walk_in->customer_local_id, std::nullopt);
  s.customer = "c-gone";
  EXPECT_EQ(sell(s).error().message, "Customer not found");
}

// The stock of what the outlet hub sells goes out to its paired tills again,
// each item once, with every unsynced sale of the warehouse taken off; a
// till that is not the hub writes nothing, and a failure to write is only
// logged.
TEST_F(Sell, OnTheHubTheSoldItemsStockIsRelayedAgainOnce) {
  // Joins the log in seq order into one line such as "stock S-A 4; stock S-B 3", so one comparison
  // checks the order, the quantities and that no item is relayed twice.
  const std::string relayed =
      "SELECT COALESCE(group_concat(entity || ' ' || name || ' ' || json_extract(record_json, '$.actual_qty'), "
      "'; '), '') FROM (SELECT * FROM hub_relay_log ORDER BY seq)";
  auto text = [&](std::string_view sql) {
    auto v = till_.conn().query_text(sql);
    return v && *v ? **v : std::string("none");
  };
  auto first = sell(sale({cart_line("A", "1")}, {pay("Card", "11.50")}));
  ASSERT_TRUE(first) << first.error().message;
  const std::string warehouse = text("SELECT warehouse FROM sales_invoice_item LIMIT 1");
  till_.exec(fmt::format("INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, as_of) VALUES "
                         "('S-A', 'A', '{0}', '10', 'x'), ('S-B', 'B', '{0}', '5', 'x')",
                         warehouse));
  ASSERT_TRUE(sell(sale({cart_line("A", "1")}, {pay("Card", "11.50")})));
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub_relay_log"), 0);  // a till on its own

  till_.exec("UPDATE device_profile SET role = 'hub'");
  auto hub_sale = sell(sale({cart_line("A", "1"), cart_line("B", "2"), cart_line("A", "3")}, {pay("Card", "55.20")}));
  ASSERT_TRUE(hub_sale) << hub_sale.error().message;
  // 10 less 1 + 1 + 4 sold and not synced; 5 less 2.
  EXPECT_EQ(text(relayed), "stock S-A 4; stock S-B 3");

  tavelo_testing::LogCapture log;
  // With the table renamed away the relay has nowhere to write. The sale must still be stored, and
  // exactly one log entry must report the failure.
  till_.exec("ALTER TABLE hub_relay_log RENAME TO hub_relay_log_away");
  auto stored = sell(sale({cart_line("B", "1")}, {pay("Card", "4.60")}));
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM sales_invoice WHERE local_id = '{}'", stored->summary.local_id)), 1);
  EXPECT_EQ(log.saying("branch stock not updated: database error: ").size(), 1u);
}

}  // namespace
}  // namespace pos_core::app
