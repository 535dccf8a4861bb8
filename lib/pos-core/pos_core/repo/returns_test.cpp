/*
 * Checks the figures worked out from stored sales and returns: quantities given back, credit to
 * the account, what is left of a sale, and stock the server has not counted. Documents are built
 * in memory, stored, moved to a sync state by a direct update, and then read back through the
 * functions under test. The fixture tests share one database within a test, so documents stored
 * earlier go on counting in later steps. The tests of a sale's lines open their own database and
 * register this till's device first, because they mix its own documents with the hub's copies.
 */
#include "pos_core/repo/returns.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/returned_sales.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::invoice {
namespace {

using tavelo_testing::TestDb;

// The text must be a valid decimal, since the result is dereferenced unchecked.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// A return line takes a negative `qty` and names the sold line in `against`; without it the line
// belongs to no sold line. The stock effect is quantity times factor, so 2 boxes of 12 make 24
// units.
NewInvoiceItem item(std::uint32_t no, std::string_view code, std::string_view qty, std::string_view factor,
                    std::optional<std::string> warehouse, std::optional<std::uint32_t> against = std::nullopt) {
  NewInvoiceItem it;
  it.line_no = no;
  it.item_code = code;
  it.item_name = code;
  it.uom = "Box";
  it.qty = D(qty);
  it.conversion_factor = D(factor);
  it.warehouse = std::move(warehouse);
  it.against_line_no = against;
  return it;
}

// The offline number is derived from the id, so documents with different ids in one database also
// differ there. Items, payments and totals are left for the caller to fill in.
NewInvoice doc(std::string_view id, bool is_return) {
  NewInvoice inv;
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
  return inv;
}

// GoogleTest builds a new fixture for each test, so the database starts without the documents of
// the test before.
class ReturnsTest : public ::testing::Test {
 protected:
  // The state is written after the insert, which lets a test place a document in a state without
  // running a sync. The ASSERTs end only this helper; the calling test goes on.
  void store(const NewInvoice& inv, std::string_view state = "queued") {
    auto r = insert(db_.conn(), inv, db_.clock().now());
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET sync_state = ?2 WHERE local_id = ?1", inv.local_id,
                                   state));
  }
  // A sale "s" of lines 1 and 2, and returns against it.
  void sale_with_returns() {
    NewInvoice s = doc("s", false);
    s.items = {item(1, "A", "3", "1", "W"), item(2, "B", "2", "1", "W")};
    store(s, "synced");
    // The server name must be on the sale's row for returns that carry only SINV-1 to be matched
    // to it in `left_of_sale`, which starts from a single key.
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = 's'"));

    NewInvoice r1 = doc("r1", true);  // by local id, synced
    r1.return_against_local_id = "s";
    r1.items = {item(1, "A", "-1", "1", "W", 1)};
    r1.on_account = D("1.5");
    store(r1, "synced");
    NewInvoice r2 = doc("r2", true);  // by server name, queued
    r2.return_against_erp = "SINV-1";
    // The third line names no sold line, so its quantity must show up nowhere in the result, not
    // even under its own number 3.
    r2.items = {item(1, "A", "-1.5", "1", "W", 1), item(2, "B", "-2", "1", "W", 2),
                item(3, "C", "-1", "1", "W")};
    r2.on_account = D("2");
    store(r2);
    NewInvoice r3 = doc("r3", true);  // refused: never counts
    r3.return_against_local_id = "s";
    r3.items = {item(1, "A", "-0.5", "1", "W", 1)};
    r3.on_account = D("7");
    store(r3, "refused");
    // This return has only the branch key, yet it must be found through the same local id "s" as
    // r1. State at_hub still counts as not accepted by the server.
    NewInvoice r4 = doc("r4", true);  // against the hub's copy of another till's sale
    r4.return_against_branch_id = "s";
    r4.items = {item(1, "B", "-0.25", "1", "W", 2)};
    r4.on_account = D("0.25");
    store(r4, "at_hub");
  }

  TestDb db_;
};

// Covers both keys, one key, no key and an unknown key, and compares quantities and credit over
// the same set of returns.
TEST_F(ReturnsTest, ReturnedQuantitiesByLine) {
  sale_with_returns();
  struct Case {
    std::optional<std::string_view> local_id;
    std::optional<std::string_view> erp_name;
    std::map<std::uint32_t, ReturnedQty> want;
    std::int64_t credited;
  };
  const Case cases[] = {
      {"s", "SINV-1", {{1, {D("2.5"), D("1.5")}}, {2, {D("2.25"), D("2.25")}}}, 375},
      {"s", std::nullopt, {{1, {D("1"), D("0")}}, {2, {D("0.25"), D("0.25")}}}, 175},
      {std::nullopt, "SINV-1", {{1, {D("1.5"), D("1.5")}}, {2, {D("2"), D("2")}}}, 200},
      {std::nullopt, std::nullopt, {}, 0},
      {"other", std::nullopt, {}, 0},
  };
  for (const auto& c : cases) {
    auto got = local_returned(db_.conn(), c.local_id, c.erp_name);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want) << c.local_id.value_or("-") << " " << c.erp_name.value_or("-");
    EXPECT_EQ(credited_by_returns(db_.conn(), c.local_id, c.erp_name), Result<std::int64_t>(c.credited));
  }
}

// Amount and tendered are set equal, so no change is involved. Refunds use the same helper with a
// negative amount.
NewInvoicePayment paid(std::string_view mode, std::string_view type, std::string_view amount,
                       std::optional<std::string> reference = std::nullopt) {
  NewInvoicePayment p;
  p.mode_of_payment = mode;
  p.payment_type = type;
  p.amount = p.tendered = D(amount);
  p.reference = std::move(reference);
  return p;
}

// What is left of each mode, of the account part and of the total after the
// returns that count: by local id, by server name and against the hub's
// copy; a refused return never counts, a refund in a mode the sale was not
// paid in takes nothing off, and nothing goes below zero.
TEST_F(ReturnsTest, WhatIsLeftOfASaleAfterItsReturns) {
  NewInvoice s = doc("s", false);
  s.items = {item(1, "A", "3", "1", "W")};
  // Two Card rows stand on either side of the Cash row, so the order in which refunds use up rows
  // of one mode can be seen. The rows add up to 65.00 and the account part of 20.00 brings them to
  // the total of 85.00.
  s.payments = {paid("Card", "Bank", "50.00", "slip 7"), paid("Cash", "Cash", "10.00"), paid("Card", "Bank", "5.00")};
  s.totals.rounded_total = D("85.00");
  s.on_account = D("20.00");
  store(s, "synced");
  ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = 's'"));
  // ASSERT cannot be used in a lambda that returns a value, so a failed read is reported by EXPECT
  // and an empty record is returned in place of dereferencing nothing.
  const auto left = [&] {
    auto got = left_of_sale(db_.conn(), "s");
    EXPECT_TRUE(got && *got) << (got ? "none" : got.error().message);
    return got && *got ? **got : LeftOfSale{};
  };
  // One line of text holds the whole outcome, so a mismatch shows all amounts at once. Comparing
  // text also checks the decimal places, which a comparison of values might let pass.
  const auto lefts = [](const LeftOfSale& l) {
    std::string out;
    for (const LeftPayment& p : l.payments)
      out += p.mode + "/" + p.type + " " + p.paid.to_string() + "->" + p.left.to_string() + " " +
             p.reference.value_or("-") + "; ";
    return out + "account " + l.on_account.to_string() + ", total " + l.total.to_string();
  };
  EXPECT_EQ(lefts(left()), "Card/Bank 50.00->50.00 slip 7; Cash/Cash 10.00->10.00 -; Card/Bank 5.00->5.00 -; "
                           "account 20.00, total 85.00");
  EXPECT_EQ(left().precision, 2u);

  struct Step {
    const char* what;
    std::function<void(NewInvoice&)> against;
    std::vector<NewInvoicePayment> refunds;
    std::string total, credited, state;
    std::string want;
  };
  // The steps build on each other, and their order matters. Cash of 12.00 against 10.00 stops at
  // 0.00 while the total still falls by 12.00, from 77.00 to 65.00. The Voucher refund touches no
  // row, but its return lowers the account by 4.00 and the total by 5.00. At the end 42.00 of the
  // last 50.00 clears the first Card row and the remaining 8.00 clears the second, which held
  // 5.00; account and total are held at zero too.
  const std::vector<Step> steps = {
      {"card by local id", [](NewInvoice& r) { r.return_against_local_id = "s"; }, {paid("Card", "Bank", "-8.00")},
       "-8.00", "0", "synced",
       "Card/Bank 50.00->42.00 slip 7; Cash/Cash 10.00->10.00 -; Card/Bank 5.00->5.00 -; account 20.00, total 77.00"},
      {"more cash than paid in cash, by server name", [](NewInvoice& r) { r.return_against_erp = "SINV-1"; },
       {paid("Cash", "Cash", "-12.00")}, "-12.00", "0", "queued",
       "Card/Bank 50.00->42.00 slip 7; Cash/Cash 10.00->0.00 -; Card/Bank 5.00->5.00 -; account 20.00, total 65.00"},
      {"refused", [](NewInvoice& r) { r.return_against_local_id = "s"; }, {paid("Card", "Bank", "-30.00")}, "-30.00",
       "5.00", "refused",
       "Card/Bank 50.00->42.00 slip 7; Cash/Cash 10.00->0.00 -; Card/Bank 5.00->5.00 -; account 20.00, total 65.00"},
      {"the account and a mode the sale never took, against the hub's copy",
       [](NewInvoice& r) { r.return_against_branch_id = "s"; }, {paid("Voucher", "Bank", "-1.00")}, "-5.00", "4.00",
       "at_hub",
       "Card/Bank 50.00->42.00 slip 7; Cash/Cash 10.00->0.00 -; Card/Bank 5.00->5.00 -; account 16.00, total 60.00"},
      {"the rest of the card, then more", [](NewInvoice& r) { r.return_against_local_id = "s"; },
       {paid("Card", "Bank", "-50.00")}, "-80.00", "30.00", "synced",
       "Card/Bank 50.00->0.00 slip 7; Cash/Cash 10.00->0.00 -; Card/Bank 5.00->0.00 -; account 0.00, total 0.00"},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The counter gives the returns the ids r1 to r5, so none collides with an earlier one, and r1
    // is looked up again after the loop.
    NewInvoice r = doc("r" + std::to_string(++n), true);
    step.against(r);
    r.items = {item(1, "A", "-1", "1", "W", 1)};
    r.payments = step.refunds;
    r.totals.rounded_total = D(step.total);
    r.on_account = D(step.credited);
    store(r, step.state);
    EXPECT_EQ(lefts(left()), step.want);
  }
  // A return, or no sale at all, has nothing left to give back.
  for (const char* id : {"r1", "nothing"}) {
    // Finding no sale is a success holding an empty optional, so the outer result is asserted
    // before the inner one is checked. The id "r1" does exist as a document, but it is a return.
    auto none = left_of_sale(db_.conn(), id);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none) << id;
  }
}

// ---- what is left of a sale's lines ---------------------------------------------

using tavelo_testing::ReturnAgainst;
using tavelo_testing::store_branch_invoice;
using tavelo_testing::store_return;
using tavelo_testing::store_sale;

// The same id goes into the device profile and into the copy of this till's own return, which
// marks that copy as its own.
constexpr std::string_view kOwnDevice = "HUB-Dev";

// This till (the outlet hub, whose copies hold its own returns too).
void this_device(db::Connection& conn) {
  ASSERT_TRUE(conn.execute("INSERT INTO device_profile (id, device_id, created_at, updated_at) VALUES (1, ?1, 'x', 'x')",
                           kOwnDevice));
}

// Normalizing first makes the comparison independent of the scale a quantity was stored with.
std::map<std::uint32_t, std::string> quantities(const std::map<std::uint32_t, Decimal>& by_line) {
  std::map<std::uint32_t, std::string> out;
  for (const auto& [line, qty] : by_line) out[line] = qty.normalize().to_string();
  return out;
}

// Whether a sale is returned in full, whichever way its returns reached
// this till: a return in part leaves it standing; the total left counts
// the same returns.
TEST(LeftOfASale, ItIsReturnedInFullOnlyWhenEveryLineWentBack) {
  struct Case {
    const char* what;
    std::function<void(db::Connection&)> returns;
    bool in_full;
    std::map<std::uint32_t, std::string> returned;
    std::string total_left;
  };
  // The three places are the sale's local id, its branch id and its server name, as the cases
  // below fill them.
  const ReturnAgainst by_id{"S-1", std::nullopt, std::nullopt};
  const Case cases[] = {
      {"no return", [](auto&) {}, false, {}, "81.65"},
      {"a return of both lines", [&](auto& c) { store_return(c, "R-1", by_id, 8165, {{1, "1"}, {2, "2"}}); }, true,
       {{1, "1"}, {2, "2"}}, "0.00"},
      {"the water alone given back", [&](auto& c) { store_return(c, "R-1", by_id, 690, {{2, "2"}}); }, false,
       {{2, "2"}}, "74.75"},
      {"one of the two waters", [&](auto& c) { store_return(c, "R-1", by_id, 345, {{1, "1"}, {2, "1"}}); }, false,
       {{1, "1"}, {2, "1"}}, "78.20"},
      {"two returns that give back all of it",
       [&](auto& c) {
         // Neither return covers both lines alone, so the sale is complete only when they are
         // added up across sync states: 81.65 - 74.75 - 6.90 = 0.00.
         store_return(c, "R-1", by_id, 7475, {{1, "1"}});
         store_return(c, "R-2", by_id, 690, {{2, "2"}}, "synced");
       },
       true, {{1, "1"}, {2, "2"}}, "0.00"},
      {"a credit note of the server against its name",
       [](auto& c) {
         store_return(c, "R-1", {std::nullopt, std::nullopt, "SINV-1"}, 8165, {{1, "1"}, {2, "2"}}, "synced");
       },
       true, {{1, "1"}, {2, "2"}}, "0.00"},
      {"a return the server refused",
       [&](auto& c) { store_return(c, "R-1", by_id, 8165, {{1, "1"}, {2, "2"}}, "refused"); }, false, {}, "81.65"},
      {"a paired till's return the hub holds",
       [](auto& c) { store_branch_invoice(c, "R-B", "DEV-2", "-81.65", {{1, "1"}, {2, "2"}}, ReturnAgainst{"S-1", {}, {}}); },
       true, {{1, "1"}, {2, "2"}}, "0.00"},
      // The hub's own return is in its copies too: it gives back one water, not two.
      {"the hub's own return, counted once",
       [&](auto& c) {
         store_return(c, "R-1", by_id, 7820, {{1, "1"}, {2, "1"}});
         // The copy repeats the id R-1 and carries a negative total in major units, where
         // `store_return` takes positive minor units. Taken once, 81.65 - 78.20 leaves 3.45; taken
         // twice, both waters would be back and the total would be held at 0.00.
         store_branch_invoice(c, "R-1", kOwnDevice, "-78.20", {{1, "1"}, {2, "1"}}, ReturnAgainst{"S-1", {}, {}});
       },
       false, {{1, "1"}, {2, "1"}}, "3.45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case keeps the returns of one case from counting in the next.
    TestDb db;
    this_device(db.conn());
    store_sale(db.conn(), "S-1", 8165, {{1, "1"}, {2, "2"}}, "SINV-1");
    c.returns(db.conn());
    // Both the local id and the server name must lead to the same sale and the same figures.
    for (const std::string name : {"S-1", "SINV-1"}) {
      const auto sale = left_of_sale(db.conn(), name);
      ASSERT_TRUE(sale && *sale) << name;
      EXPECT_EQ((*sale)->local_id, "S-1");
      EXPECT_EQ((*sale)->erp_name, "SINV-1");
      EXPECT_FALSE((*sale)->branch_copy);
      EXPECT_EQ((*sale)->sold_total, D("81.65"));
      EXPECT_EQ((*sale)->total.to_string(), c.total_left);
      EXPECT_EQ(quantities((*sale)->sold), (std::map<std::uint32_t, std::string>{{1, "1"}, {2, "2"}}));
      EXPECT_EQ((*sale)->returned_in_full(), c.in_full);
      EXPECT_EQ(quantities((*sale)->returned), c.returned);
    }
    const std::set<std::string> both{"S-1", "SINV-1"};
    // The answer holds the keys as they were passed, so one sale asked for under two names comes
    // back twice. A key that names no sale, such as S-9, is left out without an error.
    EXPECT_EQ(*returned_in_full(db.conn(), {"S-1", "SINV-1", "S-9", ""}), c.in_full ? both : std::set<std::string>{});
  }
}

// On the hub, a paired till's sale is known from its copy, its lines by
// the number a return names them by.
TEST(LeftOfASale, APairedTillsSaleOnTheHubIsReadFromItsCopy) {
  TestDb db;
  this_device(db.conn());
  // The total is given as text with two decimal places, and the precision of 2 expected below
  // comes from it. The copy has no server name, so the keys found carry none.
  store_branch_invoice(db.conn(), "B-1", "DEV-2", "47.15", {{1, "1"}, {2, "1"}});
  auto sale = left_of_sale(db.conn(), "B-1");
  ASSERT_TRUE(sale && *sale);
  EXPECT_TRUE((*sale)->branch_copy);
  EXPECT_EQ((*sale)->sold_total, D("47.15"));
  EXPECT_EQ((*sale)->precision, 2u);
  EXPECT_TRUE((*sale)->payments.empty());
  EXPECT_FALSE((*sale)->returned_in_full());
  EXPECT_EQ(*find_sale(db.conn(), "B-1"), (SaleKeys{"B-1", std::nullopt, true}));
  // A paired till's return is itself a copy with a negative total: 47.15 - 20.00 = 27.15.
  store_branch_invoice(db.conn(), "R-B", "DEV-2", "-20.00", {{1, "1"}}, ReturnAgainst{"B-1", {}, {}});
  EXPECT_EQ((*left_of_sale(db.conn(), "B-1"))->total.to_string(), "27.15");
  // The hub's own return of it is in sales_invoice, against its branch id.
  store_return(db.conn(), "R-H", {std::nullopt, "B-1", std::nullopt}, 2715, {{2, "1"}});
  const auto back = **left_of_sale(db.conn(), "B-1");
  EXPECT_TRUE(back.returned_in_full());
  EXPECT_EQ(back.total.to_string(), "0.00");
  EXPECT_EQ(*returned_in_full(db.conn(), {"B-1"}), std::set<std::string>{"B-1"});
  // A sale no copy of which is here: its till decides.
  EXPECT_FALSE(*left_of_sale(db.conn(), "S-elsewhere"));
  EXPECT_FALSE(*find_sale(db.conn(), "S-elsewhere"));
}

// A copy's line numbers read as a return reads them: a negative one is line
// 0, a number that is no integer leaves the item's place.
TEST(LeftOfASale, ACopysLinesAreNumberedAsItsReturnsNameThem) {
  const auto sold = [](std::string_view items) {
    return quantities(branch::sold_by_line(*json::parse(std::string(R"({"items":)") + std::string(items) + "}")));
  };
  EXPECT_EQ(sold(R"([{"line_no":3,"qty":"2"},{"line_no":-1,"qty":"1"},{"line_no":"7","qty":"-4"},{"qty":1.5},"x"])"),
            (std::map<std::uint32_t, std::string>{{0, "1"}, {3, "6"}, {4, "1.5"}}));
  EXPECT_EQ(sold(R"([{"line_no":4294967296,"qty":"1"},{"line_no":2,"qty":"1"},{"line_no":2,"qty":"1"}])"),
            (std::map<std::uint32_t, std::string>{{2, "2"}}));
  branch::ReturnedByLine back;
  // The line -1 becomes 0 here as it does for sold lines, so both sides meet under one number, and
  // the negative quantity is added as a positive one.
  branch::add_return_lines(*json::parse(R"({"items":[{"against_line_no":-1,"qty":"-1"}]})"), back);
  EXPECT_EQ(quantities(back), (std::map<std::uint32_t, std::string>{{0, "1"}}));
}

// Follows one running figure through the states of a sale and its return, then adds the hub's
// copies on top.
TEST_F(ReturnsTest, UnsyncedStockCountsOwnAndHubDocuments) {
  NewInvoice s = doc("s", false);
  s.items = {item(1, "BOX", "2", "12", "W1"), item(2, "BOX", "1", "6", std::nullopt),
             item(3, "BOX", "5", "1", "W2")};
  store(s, "queued");
  auto qty = [&](std::string_view wh) {
    auto r = unsynced_stock_qty(db_.conn(), "BOX", wh);
    EXPECT_TRUE(r) << r.error().message;
    // No expected figure equals -999, so a failed read also fails the comparison.
    return r ? *r : Decimal(-999);
  };
  EXPECT_EQ(qty("W1"), D("30"));  // 24 in W1 and 6 without a warehouse
  // 5 units in W2 plus the same 6 without a warehouse, which count for both warehouses.
  EXPECT_EQ(qty("W2"), D("11"));

  NewInvoice r = doc("r", true);
  r.return_against_local_id = "s";
  r.items = {item(1, "BOX", "-1", "12", "W1", 1)};
  store(r, "error");
  // The return gives back 1 box of 12, so 30 - 12 = 18; state error still counts as not handed on.
  EXPECT_EQ(qty("W1"), D("18"));

  for (const char* state : {"at_hub", "synced", "refused"}) {
    // In these states the sale's 30 units drop out and the return's -12 stands alone, so the
    // figure may be negative.
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET sync_state = ?1 WHERE local_id = 's'", state));
    EXPECT_EQ(qty("W1"), D("-12")) << state;
  }
  // The loop leaves the sale in state blocked, so the 18 units still count when the hub's rows are
  // added below.
  for (const char* state : {"local", "blocked"}) {
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET sync_state = ?1 WHERE local_id = 's'", state));
    EXPECT_EQ(qty("W1"), D("18")) << state;
  }

  auto& c = db_.conn();
  ASSERT_TRUE(c.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES "
      "('b1', 'd', 'T-1', 'SAR', '0', '0', 'x', 'x', 'queued', '{}', 'x', 'x'), "
      "('b2', 'd', 'T-2', 'SAR', '0', '0', 'x', 'x', 'synced', '{}', 'x', 'x'), "
      "('b3', 'd', 'T-3', 'SAR', '0', '0', 'x', 'x', 'refused', '{}', 'x', 'x')"));
  // Only b1 is still waiting, so the 50 of b2 and the 60 of b3 are left out. Of b1, the W2 line
  // does not apply and the unreadable quantity is passed over, which leaves 18 + 4.5 - 1 = 21.5.
  ASSERT_TRUE(c.execute(
      "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty) VALUES "
      "('b1', 1, 'BOX', 'W1', '4.5'), ('b1', 2, 'BOX', NULL, '-1'), ('b1', 3, 'BOX', 'W2', '100'), "
      "('b1', 4, 'BOX', 'W1', 'junk'), ('b2', 1, 'BOX', 'W1', '50'), ('b3', 1, 'BOX', 'W1', '60')"));
  EXPECT_EQ(qty("W1"), D("21.5"));
}

}  // namespace
}  // namespace pos_core::repo::invoice
