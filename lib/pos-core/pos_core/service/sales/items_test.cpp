/*
 * Checks the item and tax rows built for a sale. The first test prices a real cart against a till
 * database with batch allocation switched on, so it covers the path from stock batches through
 * pricing to the numbered rows. The other two feed hand-made values straight to build_items and
 * tax_rows, without a database.
 */
#include "pos_core/service/sales/items.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/service/batches.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace pos_core::service::sales {
namespace {

using tavelo_testing::cart_line;
using tavelo_testing::TestItem;

// Prices with no approvals and an empty promotion party. A failed pricing is reported as a test
// failure and gives an empty cart, so the caller goes on without dereferencing an error.
PricedCart priced(tavelo_testing::SalesTill& till, const types::CartInput& cart) {
  approvals::PriceGate gate(till.profile(), {}, cart);
  auto out = price_cart_gated(till.conn(), till.profile(), cart, till.today(), {}, gate,
                              {.allocate_batches = allocate_batches});
  EXPECT_TRUE(out) << out.error().message;
  return out ? std::move(*out) : PricedCart{};
}

TEST(SaleItems, BatchRowsAndParentRows) {
  tavelo_testing::SalesTill till;
  till.item(TestItem("A", "10.00"));
  till.item(TestItem("RICE", "4.00").batched());
  till.item(TestItem("MOD", "1.00"));
  // R1 holds only 1 and expires before R2, so a sale of 3 has to take 1 from R1 and 2 from R2.
  till.exec("INSERT INTO batch (batch_no, item_code, expiry_date, qty, updated_at) VALUES "
            "('R1', 'RICE', '2026-06-01', '1', 't'), ('R2', 'RICE', '2026-07-01', '5', 't')");
  types::CartInput cart;
  cart.lines = {cart_line("A", "1"), cart_line("RICE", "3"), cart_line("MOD", "1"), cart_line("MOD", "1")};
  cart.lines[2].parent_line_no = 2;
  cart.lines[2].notes = "no salt";
  cart.lines[3].parent_line_no = 1;
  cart.discount = types::BillDiscount{types::BillDiscountKind::Amount, "3.00"};
  const PricedCart out = priced(till, cart);
  ASSERT_FALSE(out.refusal) << *out.refusal;

  const auto rows = build_items(out, "Stores");
  ASSERT_EQ(rows.size(), 5u);
  std::vector<std::string> seen;
  for (const auto& r : rows)
    seen.push_back(fmt::format("{} {} {} {} parent={}", r.line_no, r.item_code, money::fmt_plain(r.qty),
                               r.batch_no.value_or("-"), r.parent_line_no ? std::to_string(*r.parent_line_no) : "-"));
  EXPECT_EQ(seen, (std::vector<std::string>{"1 A 1 - parent=-", "2 RICE 1 R1 parent=-", "3 RICE 2 R2 parent=-",
                                            "4 MOD 1 - parent=2", "5 MOD 1 - parent=1"}));
  EXPECT_EQ(rows[3].note, "no salt");
  EXPECT_EQ(rows[1].warehouse, "Stores");
  // The pieces carry their own amounts and shares of the bill discount,
  // which add up to the line's.
  EXPECT_EQ(rows[1].amount + rows[2].amount, out.calcs[1].amount);
  EXPECT_EQ(rows[1].bill_discount + rows[2].bill_discount, out.priced[1].bill_discount);
  // Guards the sum above against passing with zeros on both sides.
  EXPECT_TRUE(out.priced[1].bill_discount.is_positive());
  EXPECT_EQ(rows[1].tax_rate, out.calcs[1].tax_rate);

  for (const auto& r : build_items(out, "")) EXPECT_EQ(r.warehouse, std::nullopt);
}

TEST(SaleItems, AParentOutsideTheCartIsDropped) {
  PricedCart cart;
  PricedLine l;
  l.line_no = 1;
  l.parent_line_no = 7;
  cart.priced = {l};
  cart.calcs = {domain::LineCalc{}};
  // One line without pieces: a line with no batch is built from calcs alone, but rows still needs
  // an entry because the shortest of the three lists limits the loop.
  cart.rows = {{}};
  const auto rows = build_items(cart, "W");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].parent_line_no, std::nullopt);
}

TEST(SaleTaxRows, OneRowPerRuleMissingAmountsAreZero) {
  const std::vector<domain::TaxRule> rules = {
      {"VAT - AF", "VAT", Decimal(15), true}, {"City - AF", "City", Decimal(2), false}, {"Other", "O", Decimal(1), false}};
  // One amount fewer than there are rules, so the third row has to fall back to zero.
  const std::vector<Decimal> amounts = {Decimal(3), Decimal(1)};
  const auto rows = tax_rows(rules, amounts);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].idx, i + 1);
    EXPECT_EQ(rows[i].charge_type, "On Net Total");
    EXPECT_EQ(rows[i].account_head, rules[i].account_head);
  }
  EXPECT_TRUE(rows[0].included_in_print_rate);
  EXPECT_EQ(rows[1].tax_amount, Decimal(1));
  EXPECT_TRUE(rows[2].tax_amount.is_zero());
}

}  // namespace
}  // namespace pos_core::service::sales
