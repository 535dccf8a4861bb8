/*
 * Checks the shift functions, and the paid-out, drawer-share and terminal-payment records beside
 * them, against a real test database. The fixture inserts shifts by SQL and sales through
 * invoice::insert, then tests patch columns directly where the helpers have no parameter for them.
 * Expected figures are written out as literals, so each can be worked out by hand from the rows
 * the test sets up. The test clock moves on after each sale, which keeps the order of invoices,
 * modes and numbers predictable.
 */
#include "pos_core/repo/shift.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/drawer_share.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/paid_out.hpp"
#include "pos_core/repo/terminal_payment.hpp"
#include "pos_core/service/shifts/view.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo {
namespace {

using tavelo_testing::TestDb;

// Only for literals known to be valid: the parsed result is dereferenced without a check.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// GoogleTest builds a new fixture object for each test, so every test has its own db_ and may
// reuse ids such as "sh-1".
class ShiftTest : public ::testing::Test {
 protected:
  db::Connection& conn() { return db_.conn(); }
  clock::Instant now() { return db_.clock().now(); }

  // The id also serves as the shift number, and every shift starts with a float of 5000 minor
  // units, 50.00 SAR. Passing "closed" stores a shift that is already closed, with no closed_at.
  void open_shift(std::string_view id, std::string_view status = "open") {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
        "(?1, ?1, 'POS', 'Co', 'u', ?2, 'x', 'SAR', 2, 'Cash', 5000, 'local', 'x', 'x')",
        id, status));
  }

  // A sale (or a return, with a negative total) paid by the given modes.
  void sell(std::string_view id, std::string_view total, std::vector<std::pair<std::string, std::string>> pays,
            bool is_return = false, std::string_view state = "queued", std::string_view shift = "sh-1") {
    // Tax, items and the on-account amount are not set here; tests that need tax or on-account
    // figures write them with an UPDATE afterwards.
    invoice::NewInvoice inv;
    inv.local_id = id;
    inv.offline_number = "OFF-" + std::string(id);
    inv.is_return = is_return;
    inv.pos_profile = "POS";
    inv.company = "Co";
    inv.customer_name = "C";
    inv.posting_date = "2026-01-05";
    inv.posting_time = "10:00:00";
    inv.currency = "SAR";
    inv.cashier = "u";
    inv.shift_local_id = std::string(shift);
    // The two totals are equal, so no rounding difference gets into the expected figures.
    inv.totals.grand_total = D(total);
    inv.totals.rounded_total = D(total);
    for (auto& [mode, amount] : pays) {
      invoice::NewInvoicePayment p;
      p.mode_of_payment = mode;
      p.payment_type = mode;
      p.amount = D(amount);
      p.tendered = D(amount);
      inv.payments.push_back(p);
    }
    auto r = invoice::insert(conn(), inv, now());
    ASSERT_TRUE(r) << r.error().message;
    // The sync state is forced after the insert, which is how a test gets a sale in state
    // 'refused'.
    ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET sync_state = ?2 WHERE local_id = ?1", id, state));
    // activity sorts by created_at first. Without this step, sales made in a row could share a
    // time, and their order would fall to the offline number, putting "OFF-r1" before "OFF-s1".
    db_.clock().advance(std::chrono::seconds(1));
  }

  // A missing row is reported as a failure and replaced by a default ShiftRow, so the test goes on
  // without dereferencing an empty optional.
  shift::ShiftRow row(std::string_view id) {
    auto r = shift::get(conn(), id);
    EXPECT_TRUE(r && r->has_value());
    return r && *r ? **r : shift::ShiftRow{};
  }

  // Always reads "sh-1"; what a test stores under another shift is there to show that it stays
  // out.
  shift::ShiftActivity activity() {
    auto a = shift::activity(conn(), "sh-1");
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : shift::ShiftActivity{};
  }

  TestDb db_;
};

// The result is compared as a list, so the order of the modes is checked as well as the amounts.
shift::ModeAmounts modes(std::initializer_list<std::pair<const char*, const char*>> list) {
  shift::ModeAmounts out;
  for (auto& [m, a] : list) out.emplace_back(m, D(a));
  return out;
}

TEST_F(ShiftTest, WorkedExampleOfPaymentsAndTotals) {
  open_shift("sh-1");
  sell("s1", "10.00", {{"Cash", "6.00"}, {"Card", "4.00"}});
  sell("s2", "3.00", {{"Card", "3.00"}});
  sell("r1", "-2.00", {{"Cash", "-2.00"}}, true);
  // The newest sale of sh-1, yet neither its 50.00 nor its number may show up in the figures
  // below, because it is refused.
  sell("x1", "50.00", {{"Cash", "50.00"}}, false, "refused");
  open_shift("sh-0", "closed");
  // Belongs to sh-0, so it tests the shift filter and not the state.
  sell("other", "9.00", {{"Cash", "9.00"}}, false, "queued", "sh-0");

  const auto a = activity();
  // Cash is 6.00 from s1 less the 2.00 given back by r1; Card is 4.00 plus 3.00. Cash comes first
  // because s1 lists it first.
  EXPECT_EQ(a.payments, modes({{"Cash", "4.00"}, {"Card", "7.00"}}));
  // 10.00 and 3.00; the return is kept apart in returns_total and is not taken off here.
  EXPECT_EQ(a.sales_total, D("13.00"));
  EXPECT_EQ(a.returns_total, D("-2.00"));
  EXPECT_EQ(a.sales_total + a.returns_total, D("11.00"));
  EXPECT_EQ(a.sales_count, 2u);
  EXPECT_EQ(a.returns_count, 1u);
  EXPECT_EQ(a.invoices, (std::vector<std::string>{"s1", "s2", "r1"}));
  EXPECT_EQ(a.first_number, "OFF-s1");
  // The return is the last invoice that counts, though x1 was stored after it.
  EXPECT_EQ(a.last_number, "OFF-r1");
}

// A sale carrying a payment another drawer took, and money this drawer
// took for a sale stored elsewhere: the drawer counts what it holds, every
// expected amount with it, each payment row once.
TEST_F(ShiftTest, DrawerSharesMovePaymentsBetweenTheOutletsDrawers) {
  open_shift("sh-1");
  open_shift("sh-0", "closed");
  sell("s1", "128.80", {{"Cash", "64.40"}, {"Card", "64.40"}});
  sell("x1", "10.00", {{"Cash", "10.00"}}, false, "refused");
  // Gives true only when a row was newly recorded. A database failure gives false too, but the
  // EXPECT inside reports it, so an expected false cannot hide one.
  const auto share = [&](std::string key, std::string shift, std::string mode, std::string_view amount) {
    drawer_share::DrawerShare s{std::move(key), std::move(shift), "s1", "O-1", std::move(mode), D(amount), 2,
                                "dev-a", "Till A"};
    auto r = drawer_share::record(conn(), s, now());
    EXPECT_TRUE(r) << r.error().message;
    return r && *r;
  };
  EXPECT_TRUE(share("s1/part-1/1/out", "sh-1", "Cash", "-64.40"));
  EXPECT_FALSE(share("s1/part-1/1/out", "sh-1", "Cash", "-64.40"));  // once per row
  // An amount of zero moves no money and is not recorded.
  EXPECT_FALSE(share("zero", "sh-1", "Cash", "0"));
  EXPECT_TRUE(share("elsewhere/part-1/1/in", "sh-1", "Voucher", "31.05"));
  // Recorded, but for sh-0, so it must not lower the Card amount of sh-1.
  EXPECT_TRUE(share("closed", "sh-0", "Card", "-5.00"));

  const auto a = activity();
  // The shares leave the payments of the sales as they were; only drawer_takings brings the two
  // together.
  EXPECT_EQ(a.payments, modes({{"Cash", "64.40"}, {"Card", "64.40"}}));
  EXPECT_EQ(a.drawer_shares, modes({{"Cash", "-64.40"}, {"Voucher", "31.05"}}));
  EXPECT_EQ(a.drawer_share_rows, 2u);
  // Cash is 64.40 from s1 plus 10.00 from the refused sale less the 64.40 held by the other
  // drawer. Card is untouched, and Voucher comes last because it first appears among the shares.
  EXPECT_EQ(shift::drawer_takings(a),
            modes({{"Cash", "10.00"}, {"Card", "64.40"}, {"Voucher", "31.05"}}));
  // The float (50.00) and the refused sale's 10.00 stay in the cash.
  const auto expected = service::shifts::expected_rows(row("sh-1"), a, nullptr);
  EXPECT_EQ(expected, modes({{"Cash", "60.00"}, {"Card", "64.40"}, {"Voucher", "31.05"}}));
}

TEST_F(ShiftTest, OnAccountPaidOutsAndReceipts) {
  open_shift("sh-1");
  sell("s1", "10.00", {{"Cash", "4.00"}});
  // Of the 10.00 sale, 4.00 was paid in cash, and 600 minor units put the other 6.00 on account.
  ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET on_account_minor = 600 WHERE local_id = 's1'"));
  sell("r1", "-3.00", {}, true);
  // Stored as a positive amount although the return's total is negative, so on_account_returned
  // comes out as 3 and not as -3.
  ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET on_account_minor = 300 WHERE local_id = 'r1'"));

  // The blanks around the mode are trimmed when it is recorded, which lets this amount merge with
  // e3 under "Cash".
  ASSERT_TRUE(paid_out::record(conn(), {"e1", "sh-1", " Cash ", D("1.25"), 2}, now()));
  ASSERT_TRUE(paid_out::record(conn(), {"e2", "sh-1", "Card", D("2"), 2}, now()));
  ASSERT_TRUE(paid_out::record(conn(), {"e3", "sh-1", "Cash", D("0.75"), 2}, now()));
  ASSERT_TRUE(paid_out::cancel(conn(), "e2", now()));
  // rc3 carries another shift's id and has to stay out of both the amounts and the count.
  ASSERT_TRUE(conn().execute(
      "INSERT INTO account_receipt (local_id, shift_local_id, customer_key, customer_name, mode_of_payment, "
      "amount_minor, currency_precision, created_at, updated_at) VALUES "
      "('rc1', 'sh-1', 'k', 'n', 'Cash', 1000, 2, 'a', 'a'), ('rc2', 'sh-1', 'k', 'n', 'Card', 250, 2, 'b', 'b'), "
      "('rc3', 'sh-9', 'k', 'n', 'Cash', 999, 2, 'b', 'b')"));

  const auto a = activity();
  EXPECT_EQ(a.on_account_total, D("6"));
  // Only the sale counts here; the return adds to on_account_returned and leaves the number alone.
  EXPECT_EQ(a.on_account_count, 1u);
  EXPECT_EQ(a.on_account_returned, D("3"));
  // 1.25 plus 0.75. The cancelled e2 leaves no Card entry at all, yet the count below is still 3.
  EXPECT_EQ(a.paid_outs, modes({{"Cash", "2.00"}}));
  EXPECT_EQ(a.paid_out_count, 3u);
  EXPECT_EQ(a.receipts, modes({{"Cash", "10"}, {"Card", "2.5"}}));
  EXPECT_EQ(a.receipt_count, 2u);
}

TEST_F(ShiftTest, TaxBreakdownAndTaxRowsMerge) {
  open_shift("sh-1");
  sell("s1", "1", {});
  sell("s2", "1", {});
  sell("s3", "1", {});
  // The blanks in " 10.00 " check that amounts are trimmed before they are parsed.
  ASSERT_TRUE(conn().execute(
      "UPDATE sales_invoice SET total_taxes_minor = 150, tax_breakdown_json = "
      "'[{\"label\":\"VAT 15%\",\"rate\":\"15\",\"taxable\":\" 10.00 \",\"tax\":\"1.50\"}]', tax_rows_json = "
      "'[{\"label\":\"VAT\",\"accountHead\":\"VAT - T\",\"rate\":\"15\",\"taxable\":\"10.00\",\"tax\":\"1.50\"}]' "
      "WHERE local_id = 's1'"));
  // The rate is spelled 15.0 in one list and 15.00 in the other, and both must join the 15 of s1.
  // The 5 percent row has the same label and account head in tax_rows_json, so only its rate keeps
  // it separate.
  ASSERT_TRUE(conn().execute(
      "UPDATE sales_invoice SET total_taxes_minor = 50, tax_breakdown_json = "
      "'[{\"label\":\"VAT 15%\",\"rate\":\"15.0\",\"taxable\":\"2\",\"tax\":\"0.30\"},"
      "{\"label\":\"VAT 5%\",\"rate\":\"5\",\"taxable\":\"4\",\"tax\":\"0.20\"}]', tax_rows_json = "
      "'[{\"label\":\"VAT\",\"accountHead\":\"VAT - T\",\"rate\":\"15.00\",\"taxable\":\"2\",\"tax\":\"0.30\"},"
      "{\"label\":\"VAT\",\"accountHead\":\"VAT - T\",\"rate\":\"5\",\"taxable\":\"4\",\"tax\":\"0.20\"}]' "
      "WHERE local_id = 's2'"));
  // A breakdown that is no list leaves the breakdown as it is.
  ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET tax_breakdown_json = '{\"a\":1}' WHERE local_id = 's3'"));

  const auto a = activity();
  // 150 and 50 minor units, taken from the invoices' own tax totals and not from the JSON.
  EXPECT_EQ(a.tax_total, D("2.00"));
  ASSERT_EQ(a.breakdown.size(), 2u);
  // Taxable is 10.00 plus 2 and tax 1.50 plus 0.30.
  EXPECT_EQ(a.breakdown.at("VAT 15%"), (shift::BreakdownEntry{D("15.0"), D("12"), D("1.80")}));
  EXPECT_EQ(a.breakdown.at("VAT 5%"), (shift::BreakdownEntry{D("5"), D("4"), D("0.2")}));
  ASSERT_EQ(a.tax_rows.size(), 2u);
  // The same sums as in the breakdown, found through label and rate instead of the breakdown's
  // label alone.
  EXPECT_EQ(a.tax_rows[0], (shift::ShiftTaxRow{"VAT - T", "VAT", D("15"), D("12"), D("1.8")}));
  EXPECT_EQ(a.tax_rows[1], (shift::ShiftTaxRow{"VAT - T", "VAT", D("5"), D("4"), D("0.2")}));
}

TEST_F(ShiftTest, CurrentAndGet) {
  // With no shift stored the call still succeeds and holds nothing, which is not the same as an
  // error.
  EXPECT_EQ(shift::current(conn()), Result<std::optional<shift::ShiftRow>>(std::nullopt));
  open_shift("old", "closed");
  // A closed shift alone must not be taken for the current one.
  EXPECT_EQ(shift::current(conn()), Result<std::optional<shift::ShiftRow>>(std::nullopt));
  open_shift("sh-1");
  auto cur = shift::current(conn());
  ASSERT_TRUE(cur && cur->has_value());
  EXPECT_EQ((*cur)->local_id, "sh-1");
  EXPECT_EQ((*cur)->status, shift::ShiftStatus::Open);
  EXPECT_EQ((*cur)->opening_float, D("50.00"));
  EXPECT_EQ((*cur)->sync_state, types::DocSyncState::Local);
  EXPECT_EQ(row("old").status, shift::ShiftStatus::Closed);
}

TEST_F(ShiftTest, CloseWritesCountedRowsInOrder) {
  open_shift("sh-1");
  // Read while the shift is open; close takes the id and the precision from this copy.
  const auto s = row("sh-1");
  ASSERT_TRUE(shift::close(conn(), s, "2026-01-05T20:00:00.000Z", std::string("short 1.50"),
                           {{"Cash", D("100.00"), D("98.50")}, {"Card", D("40"), D("40")}}, now()));
  // The inner SELECT sorts by idx before the rows are joined into one text, so the text shows the
  // numbering from 1 along with the minor amounts, 98.50 as 9850.
  EXPECT_EQ(*conn().query_text("SELECT group_concat(idx || ':' || mode_of_payment || ':' || expected_minor || ':' || "
                               "counted_minor, ' ') FROM (SELECT * FROM shift_payment ORDER BY idx)"),
            "1:Cash:10000:9850 2:Card:4000:4000");
  const auto closed = row("sh-1");
  EXPECT_EQ(closed.status, shift::ShiftStatus::Closed);
  EXPECT_EQ(closed.closed_at, "2026-01-05T20:00:00.000Z");
  EXPECT_EQ(closed.notes, "short 1.50");
  EXPECT_EQ(closed.sync_state, types::DocSyncState::Queued);
  // Reads the rows back at the shift's precision of 2, which turns 9850 into 98.5 again.
  auto loaded = shift::load_payments(conn(), "sh-1", 2);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (std::vector<shift::ShiftPayment>{{"Cash", D("100"), D("98.5")}, {"Card", D("40"), D("40")}}));
}

TEST_F(ShiftTest, ASecondCloseNeverSucceeds) {
  // first holds the payment rows of the close that succeeds, second those of the repeated close
  // that must fail.
  struct Case {
    const char* name;
    std::vector<shift::ShiftPayment> first, second;
  };
  const Case cases[] = {
      {"no rows either time", {}, {}},
      {"rows then none", {{"Cash", D("1"), D("1")}}, {}},
      {"rows then other modes", {{"Cash", D("1"), D("1")}}, {{"Card", D("2"), D("2")}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a shift of its own, and the one before it is closed by then, so no two are
    // open together.
    const std::string id = "sh-" + std::to_string(++n);
    open_shift(id);
    // This copy still says Open when it is used for the second close, so the refusal has to come
    // from the stored row.
    const auto s = row(id);
    ASSERT_TRUE(shift::close(conn(), s, "t1", std::nullopt, c.first, now())) << c.name;
    // Taken after the first close, to compare the whole row once the second has been refused.
    const auto before = row(id);
    {
      auto tx = db::Tx::begin(conn());
      ASSERT_TRUE(tx);
      auto again = shift::close(conn(), s, "t2", std::string("again"), c.second, now());
      ASSERT_FALSE(again) << c.name;
      EXPECT_EQ(again.error(), error::validation("This shift is already closed")) << c.name;
    }
    // A second close that got through would show here as closed_at "t2" and notes "again".
    EXPECT_EQ(row(id), before) << c.name;
    // As many rows as the first close wrote: the refused one adds none, even when it brings
    // another mode.
    EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM shift_payment WHERE shift_local_id = ?1", id),
              static_cast<std::int64_t>(c.first.size()));
  }
  // Only the id is set, so the status is the default Closed. The answer must still be "Shift not
  // found", since the database decides and not the struct.
  shift::ShiftRow missing;
  missing.local_id = "nope";
  EXPECT_EQ(shift::close(conn(), missing, "t", std::nullopt, {}, now()),
            Result<void>(error::fail(error::not_found("Shift not found"))));
}

// The Cash entry converts without trouble, so the error comes from the second entry, whose
// expected amount is too large for a 64-bit count of minor units.
TEST_F(ShiftTest, CloseStopsAtAnAmountThatDoesNotFit) {
  open_shift("sh-1");
  auto r = shift::close(conn(), row("sh-1"), "t", std::nullopt,
                        {{"Cash", D("1"), D("1")}, {"Card", D("99999999999999999999"), D("0")}}, now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "amount out of range");
}

// "Cash" and "cash" are two modes: the 0.5 joins the first pair and leaves the second at 2. A mode
// never added sums to zero.
TEST(ModeAmounts, AddAndSumCompareModesExactly) {
  shift::ModeAmounts list;
  shift::add_to(list, "Cash", D("1"));
  shift::add_to(list, "cash", D("2"));
  shift::add_to(list, "Cash", D("0.5"));
  EXPECT_EQ(list, modes({{"Cash", "1.5"}, {"cash", "2"}}));
  EXPECT_EQ(shift::sum_for(list, "Cash"), D("1.5"));
  EXPECT_EQ(shift::sum_for(list, "Card"), D("0"));
}

TEST_F(ShiftTest, PaidOutRules) {
  open_shift("sh-1");
  open_shift("done", "closed");
  struct Case {
    const char* name;
    paid_out::PaidOut p;
    CoreError want;
  };
  // Each entry breaks a single rule and all use the id "e1". None may leave a row behind, or the
  // first valid record of "e1" below would be turned down as a duplicate.
  const Case cases[] = {
      {"missing shift", {"e1", "nope", "Cash", D("1"), 2}, error::not_found("Shift not found")},
      {"closed shift", {"e1", "done", "Cash", D("1"), 2}, error::validation("This expense's day is closed")},
      {"blank mode", {"e1", "sh-1", " \t", D("1"), 2}, error::validation("Choose how the expense was paid")},
      {"zero", {"e1", "sh-1", "Cash", D("0"), 2}, error::validation("The amount must be more than zero")},
      {"negative", {"e1", "sh-1", "Cash", D("-1"), 2}, error::validation("The amount must be more than zero")},
      {"too precise", {"e1", "sh-1", "Cash", D("1.005"), 2}, error::validation("The amount has more than 2 decimals")},
  };
  for (const auto& c : cases) {
    auto r = paid_out::record(conn(), c.p, now());
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  EXPECT_EQ(paid_out::amount_minor("Cash", D("1.50"), 2), Result<std::int64_t>(150));

  // The same id is accepted now, and the mode is stored without its blanks.
  ASSERT_TRUE(paid_out::record(conn(), {"e1", "sh-1", " Cash ", D("1.50"), 2}, now()));
  EXPECT_EQ(*conn().query_text("SELECT mode_of_payment || ':' || amount_minor FROM shift_paid_out"), "Cash:150");
  // The id alone makes it a duplicate; the different amount does not turn it into a new expense.
  EXPECT_EQ(paid_out::record(conn(), {"e1", "sh-1", "Cash", D("2"), 2}, now()),
            Result<void>(error::fail(error::validation("This expense is already recorded"))));

  // The 2 is the precision it was recorded with, and the flag tells whether it is cancelled; it
  // turns true after the cancel below.
  EXPECT_EQ(paid_out::load_open(conn(), "e1"), Result<paid_out::OpenPaidOut>(paid_out::OpenPaidOut{2, false}));
  EXPECT_EQ(paid_out::load_open(conn(), "e9"),
            Result<paid_out::OpenPaidOut>(error::fail(error::not_found("Expense not found"))));
  // edit takes minor units, so 275 means 2.75 at this precision, and it trims the mode as record
  // does.
  ASSERT_TRUE(paid_out::edit(conn(), "e1", " Card", 275, now()));
  ASSERT_TRUE(paid_out::cancel(conn(), "e1", now()));
  EXPECT_EQ(paid_out::load_open(conn(), "e1"), Result<paid_out::OpenPaidOut>(paid_out::OpenPaidOut{2, true}));
  // The edited values outlive the cancel, which marks the row and does not delete it.
  EXPECT_EQ(*conn().query_text("SELECT mode_of_payment || ':' || amount_minor FROM shift_paid_out"), "Card:275");
  // Closed by SQL, as only the status matters here: once the shift is closed, load_open refuses an
  // expense it returned a moment ago.
  ASSERT_TRUE(conn().execute("UPDATE shift SET status = 'closed' WHERE local_id = 'sh-1'"));
  EXPECT_EQ(paid_out::load_open(conn(), "e1"),
            Result<paid_out::OpenPaidOut>(error::fail(error::validation("This expense's day is closed"))));
}

TEST_F(ShiftTest, TerminalPaymentIsUsedOnce) {
  // 'ok' is approved and can be used; 'wait' is still pending and has a stored precision of 9,
  // beyond the 6 that reading allows.
  ASSERT_TRUE(conn().execute(
      "INSERT INTO terminal_payment (id, terminal, provider, mode_of_payment, currency, precision, amount_minor, "
      "bill_reference, state, card_last4, started_at, updated_at) VALUES "
      "('ok', 'T1', 'geidea', 'Card', 'SAR', 2, 1234, 'OFF-1', 'approved', '4242', 's', 'u'), "
      "('wait', 'T1', 'geidea', 'Card', 'SAR', 9, 1, 'OFF-2', 'pending', NULL, 's', 'u')"));
  auto rec = terminal_payment::get(conn(), "ok");
  ASSERT_TRUE(rec && rec->has_value());
  // 1234 minor units at precision 2.
  EXPECT_EQ((*rec)->amount, D("12.34"));
  EXPECT_EQ((*rec)->card_last4, "4242");
  EXPECT_FALSE((*rec)->used_by_invoice.has_value());
  // The stored 9 is held down to 6 when the record is read.
  EXPECT_EQ((*terminal_payment::get(conn(), "wait"))->precision, 6u);
  EXPECT_EQ(terminal_payment::get(conn(), "nope"),
            Result<std::optional<terminal_payment::PaymentRecord>>(std::nullopt));

  const auto used = error::validation("This terminal payment was already used on another sale");
  ASSERT_TRUE(terminal_payment::mark_used(conn(), "ok", "inv-1", now()));
  EXPECT_EQ((*terminal_payment::get(conn(), "ok"))->used_by_invoice, "inv-1");
  // All three get the same message for different reasons: "ok" already belongs to inv-1, "wait" is
  // not approved, and "nope" does not exist.
  for (const char* id : {"ok", "wait", "nope"}) {
    EXPECT_EQ(terminal_payment::mark_used(conn(), id, "inv-2", now()), Result<void>(error::fail(used))) << id;
  }
}

}  // namespace
}  // namespace pos_core::repo
