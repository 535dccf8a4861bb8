#include "pos_core/repo/returns.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::invoice {
namespace {

using tavelo_testing::TestDb;

Decimal D(std::string_view t) { return *Decimal::from_text(t); }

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

class ReturnsTest : public ::testing::Test {
 protected:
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
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = 's'"));

    NewInvoice r1 = doc("r1", true);  // by local id, synced
    r1.return_against_local_id = "s";
    r1.items = {item(1, "A", "-1", "1", "W", 1)};
    r1.on_account = D("1.5");
    store(r1, "synced");
    NewInvoice r2 = doc("r2", true);  // by server name, queued
    r2.return_against_erp = "SINV-1";
    r2.items = {item(1, "A", "-1.5", "1", "W", 1), item(2, "B", "-2", "1", "W", 2),
                item(3, "C", "-1", "1", "W")};
    r2.on_account = D("2");
    store(r2);
    NewInvoice r3 = doc("r3", true);  // refused: never counts
    r3.return_against_local_id = "s";
    r3.items = {item(1, "A", "-0.5", "1", "W", 1)};
    r3.on_account = D("7");
    store(r3, "refused");
    NewInvoice r4 = doc("r4", true);  // against the hub's copy of another till's sale
    r4.return_against_branch_id = "s";
    r4.items = {item(1, "B", "-0.25", "1", "W", 2)};
    r4.on_account = D("0.25");
    store(r4, "at_hub");
  }

  TestDb db_;
};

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
  s.payments = {paid("Card", "Bank", "50.00", "slip 7"), paid("Cash", "Cash", "10.00"), paid("Card", "Bank", "5.00")};
  s.totals.rounded_total = D("85.00");
  s.on_account = D("20.00");
  store(s, "synced");
  ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET erp_name = 'SINV-1' WHERE local_id = 's'"));
  const auto left = [&] {
    auto got = left_of_sale(db_.conn(), "s");
    EXPECT_TRUE(got && *got) << (got ? "none" : got.error().message);
    return got && *got ? **got : LeftOfSale{};
  };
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
    auto none = left_of_sale(db_.conn(), id);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none) << id;
  }
}

TEST_F(ReturnsTest, UnsyncedStockCountsOwnAndHubDocuments) {
  NewInvoice s = doc("s", false);
  s.items = {item(1, "BOX", "2", "12", "W1"), item(2, "BOX", "1", "6", std::nullopt),
             item(3, "BOX", "5", "1", "W2")};
  store(s, "queued");
  auto qty = [&](std::string_view wh) {
    auto r = unsynced_stock_qty(db_.conn(), "BOX", wh);
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : Decimal(-999);
  };
  EXPECT_EQ(qty("W1"), D("30"));  // 24 in W1 and 6 without a warehouse
  EXPECT_EQ(qty("W2"), D("11"));

  NewInvoice r = doc("r", true);
  r.return_against_local_id = "s";
  r.items = {item(1, "BOX", "-1", "12", "W1", 1)};
  store(r, "error");
  EXPECT_EQ(qty("W1"), D("18"));

  for (const char* state : {"at_hub", "synced", "refused"}) {
    ASSERT_TRUE(db_.conn().execute("UPDATE sales_invoice SET sync_state = ?1 WHERE local_id = 's'", state));
    EXPECT_EQ(qty("W1"), D("-12")) << state;
  }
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
  ASSERT_TRUE(c.execute(
      "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty) VALUES "
      "('b1', 1, 'BOX', 'W1', '4.5'), ('b1', 2, 'BOX', NULL, '-1'), ('b1', 3, 'BOX', 'W2', '100'), "
      "('b1', 4, 'BOX', 'W1', 'junk'), ('b2', 1, 'BOX', 'W1', '50'), ('b3', 1, 'BOX', 'W1', '60')"));
  EXPECT_EQ(qty("W1"), D("21.5"));
}

}  // namespace
}  // namespace pos_core::repo::invoice
