/*
 * Prices small carts on a seeded SalesTill and compares the quoted lines, errors, totals and
 * recorded approvals with figures worked out by hand. The tests are mainly tables of cases: a loop
 * turns each row into a cart, runs the pipeline with a gate built for that run, and checks either
 * the whole error or the amounts. Items, units, rules, customers and stock have to be on the till
 * before the run that should see them. Cases on a shared fixture till see all that was written
 * earlier in the same test, so tests whose promotion rules, approvals or stock must not mix build
 * a till per case.
 */
#include "pos_core/service/sales/price_cart.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/service/sales/calculate.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sales_till.hpp"
#include "tavelo_testing/sample_invoice.hpp"

namespace pos_core::service::sales {
namespace {

using approvals::Approval;
using approvals::ApprovalAction;
using tavelo_testing::cart_line;
using tavelo_testing::SalesTill;
using tavelo_testing::TestItem;
using types::CartInput;
using types::CartLineInput;

// The parse result is dereferenced unchecked, so the text must be a valid decimal.
Decimal dec(std::string_view s) { return *Decimal::from_text(s); }

// The approvals section of the bootstrap.
std::function<void(json::Value&)> approvals_section(std::string_view json, bool rate_change = true,
                                                    bool discount_change = true) {
  // The text is copied into the closure because the till runs the callback later, when the view
  // passed in may no longer point at anything.
  return [json = std::string(json), rate_change, discount_change](json::Value& raw) {
    raw.set("approvals", tavelo_testing::parsed(json));
    // The flags are written as the numbers 1 and 0. The bootstrap must already hold a `profile`
    // object, since the pointer from `find` is used unchecked.
    raw.find("profile")->set("allow_rate_change", json::Value(rate_change ? 1 : 0));
    raw.find("profile")->set("allow_discount_change", json::Value(discount_change ? 1 : 0));
  };
}

// Fixture with one till and three priced items. A derived fixture passes its own bootstrap changes
// through the constructor and adds further items after these three exist.
class PricingTest : public ::testing::Test {
 protected:
  explicit PricingTest(tavelo_testing::SalesTillOptions options = {}) : till_(std::move(options)) {
    till_.item(TestItem("A", "10.00"));
    till_.item(TestItem("B", "4.00"));
    till_.item(TestItem("C", "2.50"));
  }

  // Prices one cart on today's date. The gate is built from the same cart that is priced, and a
  // new one is made for each call, so approvals relied on in one run do not carry over to the
  // next.
  Result<PricedCart> price(const CartInput& cart, const std::vector<Approval>& given = {},
                           const PromoParty& party = {}) {
    approvals::PriceGate gate(till_.profile(), given, cart);
    auto out = price_cart_gated(till_.conn(), till_.profile(), cart, till_.today(), party, gate);
    used_ = gate.used();
    return out;
  }
  // Leaves the bill discount empty; a test that wants one sets `discount` on the returned cart
  // before pricing it.
  static CartInput cart(std::vector<CartLineInput> lines) { return CartInput{std::move(lines), std::nullopt, std::nullopt}; }

  // Lives for one test, so a rule or customer added halfway through acts on the later runs of that
  // test but not on other tests.
  SalesTill till_;
  std::vector<Approval> used_;
};

// ---- the cart as a whole ----------------------------------------------------

TEST_F(PricingTest, CartChecks) {
  auto lines = [](std::size_t n) { return std::vector<CartLineInput>(n, cart_line("C", "1")); };
  // Makes one line of item A per entry, the entry being the number of its parent line, or none for
  // a top-level line. Parent numbers count from 1, which is why 0 is outside the cart.
  auto parented = [](std::vector<std::optional<std::uint32_t>> parents) {
    std::vector<CartLineInput> out;
    for (auto p : parents) {
      out.push_back(cart_line("A", "1"));
      out.back().parent_line_no = p;
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<CartLineInput> lines;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"500 lines", lines(500), std::nullopt},
      {"501 lines", lines(501), "A cart is limited to 500 lines"},
      {"a line under itself", parented({std::nullopt, 2, std::nullopt}), "Line 2 cannot belong to itself"},
      {"under line 0", parented({std::nullopt, 0, std::nullopt}), "Line 2 belongs to line 0, which is not in the cart"},
      {"under line 9 of 3", parented({std::nullopt, 9, std::nullopt}), "Line 2 belongs to line 9, which is not in the cart"},
      {"two lines under each other", parented({2, 1, std::nullopt}), "Line 1: its parent lines form a loop"},
      {"a longer loop", parented({std::nullopt, 3, 4, 2}), "Line 2: its parent lines form a loop"},
      {"a modifier under its dish", parented({std::nullopt, 1, 2}), std::nullopt},
  };
  for (const Case& c : cases) {
    auto out = price(cart(c.lines));
    if (!c.error) {
      ASSERT_TRUE(out) << c.what << ": " << out.error().message;
      EXPECT_EQ(out->lines.size(), c.lines.size()) << c.what;
    } else {
      ASSERT_FALSE(out) << c.what;
      // Compares the whole error, so a cart refused with the right words but another kind of error
      // fails too.
      EXPECT_EQ(out.error(), error::validation(*c.error)) << c.what;
    }
  }
}

TEST_F(PricingTest, FailedLinesAreShownAndRefuseTheSale) {
  auto out = price(cart({cart_line("NOPE", "2"), cart_line("A", "1")}));
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->lines.size(), 2u);
  EXPECT_EQ(out->lines[0].error, "Unknown item");
  EXPECT_EQ(out->lines[0].stock_units, "2");
  EXPECT_EQ(out->lines[0].amount, "0.00");
  EXPECT_EQ(out->lines[1].amount, "10.00");
  EXPECT_EQ(out->refusal, "Line 1: Unknown item");
  EXPECT_FALSE(totals_of(*out, 2).sellable);

  // Neither line can be priced here, so the calculation has nothing to work on. The priced lines
  // and calculations are empty and the totals zero, yet both lines are still quoted with their
  // errors.
  auto none = price(cart({cart_line("NOPE", "1"), cart_line("A", "0")}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->priced.empty());
  EXPECT_TRUE(none->calcs.empty());
  EXPECT_EQ(none->totals.rounded_total, Decimal());
  const CartTotals t = totals_of(*none, 2);
  EXPECT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.grand_total, "0.00");
  EXPECT_FALSE(t.sellable);

  const CartTotals good = totals_of(*price(cart({cart_line("A", "2")})), 2);
  EXPECT_TRUE(good.sellable);
  // Pins the text of a quoted line: field names, their order, null against empty list, and amounts
  // as strings with two places. 2 at 10.00 is 20.00 net, 15% of it is 3.00 tax, and the two make
  // the grand total of 23.00 below.
  EXPECT_EQ(json::to_text(good.lines[0]),
            R"({"lineNo":1,"itemCode":"A","itemName":"Item A","itemNameAr":null,"taxCode":null,"qty":"2","uom":"Nos",)"
            R"("priceListRate":"10.00","discountPercentage":"0","rate":"10.00","amount":"20.00","taxRate":"15",)"
            R"("netAmount":"20.00","taxAmount":"3.00","conversionFactor":"1","stockUnits":"2","billDiscount":"0.00",)"
            R"("error":null,"warning":null,"promotions":[],"isFreeItem":false,"batches":[]})");
  EXPECT_EQ(good.grand_total, "23.00");
  EXPECT_EQ(good.tax_template, "VAT 15% - AF");
}

// ---- line resolution --------------------------------------------------------

class LineGateTest : public PricingTest {
 protected:
  // Rate changes are switched off and no approval is listed for them, so a typed rate is refused
  // outright instead of asking for an approval. Discounts stay allowed, which the discount cases
  // of the table rely on.
  LineGateTest() : PricingTest(tavelo_testing::SalesTillOptions(approvals_section(R"({"required":[]})", false))) {
    // Added without a price, so a line with it gets as far as the price lookup and fails there.
    till_.item(TestItem("NOPRICE"));
    till_.item(TestItem("OFF", "1.00").off());
    till_.item(TestItem("BATCHED", "3.00").batched());
    till_.uom("A", "Box", "12");
    till_.uom("A", "Kg", "1");
    till_.whole_number_uom("Box");
  }
};

// Where two checks would fail, the first one names the error: an item without a price and with a
// refused rate reports "No price", so the price is settled before the typed rate is judged.
TEST_F(LineGateTest, EachLineIsCheckedInOrder) {
  // Takes the line by value, changes the copy and returns it, so that a changed line fits in one
  // row of the table.
  auto with = [](CartLineInput l, auto&& change) {
    change(l);
    return l;
  };
  auto rate = [](std::string r) { return [r](CartLineInput& l) { l.rate = r; }; };
  struct Case {
    const char* what;
    CartLineInput line;
    std::optional<std::string> error;  // none: priced
    std::string_view amount = "";
  };
  // Decimals are counted after trailing zeros are dropped: 0.0000010 has six places and passes,
  // 0.0000001 has seven and fails. Rates are compared as numbers, so 10 and 10.00 both equal the
  // list price, while 0 counts as a typed rate and not as a blank. A fixed rate skips the gate: 2
  // at 7 is 14.00 even though rate changes are off. An overlong batch number matters only on an
  // item that has batches.
  const std::vector<Case> cases = {
      {"zero quantity", cart_line("A", "0"), "Quantity must be greater than zero"},
      {"no number", cart_line("A", "two"), "Invalid quantity"},
      {"above the limit", cart_line("A", "1000000.5"), "Invalid quantity"},
      {"the limit", cart_line("A", "1000000"), std::nullopt, "10000000.00"},
      {"seven places", cart_line("A", "0.0000001"), "Invalid quantity"},
      {"six places once trimmed", cart_line("A", "0.0000010"), std::nullopt, "0.00"},
      {"unknown item", cart_line("NOPE", "1"), "Unknown item"},
      {"a code of 141 bytes", cart_line(std::string(141, 'A'), "1"), "Unknown item"},
      {"disabled", cart_line("OFF", "1"), "Item is disabled"},
      {"discount 100", cart_line("A", "1", "100"), std::nullopt, "0.00"},
      {"discount 100.01", cart_line("A", "1", "100.01"), "Discount must be between 0 and 100"},
      {"discount -1", cart_line("A", "1", "-1"), "Discount must be between 0 and 100"},
      {"blank discount", cart_line("A", "1", "  "), std::nullopt, "10.00"},
      {"zero discount", cart_line("A", "1", "0"), std::nullopt, "10.00"},
      {"unknown unit", with(cart_line("A", "1"), [](auto& l) { l.uom = "Crate"; }), "Unknown UOM"},
      {"half a box", with(cart_line("A", "0.5"), [](auto& l) { l.uom = "Box"; }),
       "Quantity must be a whole number for Box"},
      {"a box at the stock price times 12", with(cart_line("A", "1"), [](auto& l) { l.uom = "Box"; }), std::nullopt,
       "120.00"},
      {"a negative rate", with(cart_line("A", "1"), rate("-1")), "Invalid rate"},
      {"a rate with too many places", with(cart_line("A", "1"), rate("1.234")), "Invalid rate"},
      {"a rate beyond any amount", with(cart_line("A", "1"), rate("99999999999999999999")), "Invalid rate"},
      {"the list price typed", with(cart_line("A", "1"), rate("10")), std::nullopt, "10.00"},
      {"the list price with zeros", with(cart_line("A", "1"), rate("10.00")), std::nullopt, "10.00"},
      {"a rate of 0 is a change", with(cart_line("A", "1"), rate("0")), "Rate change not allowed"},
      {"another rate", with(cart_line("A", "1"), rate("8")), "Rate change not allowed"},
      {"no price", cart_line("NOPRICE", "1"), "No price"},
      {"no price and a refused rate", with(cart_line("NOPRICE", "1"), rate("3")), "No price"},
      {"a fixed-rate line without a rate", with(cart_line("A", "1"), [](auto& l) { l.fixed_rate = true; }),
       "A fixed-rate line needs a rate"},
      {"a fixed rate is not gated", with(cart_line("A", "2"), [](auto& l) { l.fixed_rate = true; l.rate = "7"; }),
       std::nullopt, "14.00"},
      {"a batch on an item without batches", with(cart_line("A", "1"), [](auto& l) { l.batch_no = std::string(141, 'x'); }),
       std::nullopt, "10.00"},
      {"a batch of 141 characters", with(cart_line("BATCHED", "1"), [](auto& l) { l.batch_no = std::string(141, 'x'); }),
       "Invalid batch"},
  };
  for (const Case& c : cases) {
    // Each line is priced in a cart of its own, so the run succeeds in all cases and the refusal
    // is read from the line.
    auto out = price(cart({c.line}));
    ASSERT_TRUE(out) << c.what << ": " << out.error().message;
    ASSERT_EQ(out->lines.size(), 1u) << c.what;
    EXPECT_EQ(out->lines[0].error, c.error) << c.what;
    if (!c.error) {
      EXPECT_EQ(out->lines[0].amount, c.amount) << c.what;
    }
  }
}

// Spaces are trimmed before the length is counted, so the 503 characters typed first pass as 500.
// Notes that are too long end the whole run, unlike the errors above that stay on their line.
TEST_F(LineGateTest, NotesAreCleanedOrEndTheRun) {
  CartLineInput line = cart_line("A", "1");
  line.notes = "  " + std::string(500, 'n') + " ";
  auto ok = price(cart({line}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->priced[0].notes->size(), 500u);
  line.notes = std::string(501, 'n');
  EXPECT_EQ(price(cart({line})).error(), error::validation("Line notes is limited to 500 characters"));
}

// The profile forbids rate changes as in LineGateTest, but `price_change` is listed as needing
// approval. That turns the flat refusal into a request which an approval can satisfy.
TEST(PricingApprovals, ATypedRateNeedsItsApproval) {
  SalesTill till(tavelo_testing::SalesTillOptions(approvals_section(R"({"required":["price_change"]})", false)));
  till.item(TestItem("A", "10.00"));
  CartInput cart{{cart_line("A", "1", "", "8")}, std::nullopt, std::nullopt};
  const std::vector<Approval> none;
  approvals::PriceGate bare(till.profile(), none, cart);
  auto refused = price_cart_gated(till.conn(), till.profile(), cart, till.today(), {}, bare);
  // The message carries the action and the exact scope to approve, joined by "@".
  EXPECT_EQ(refused.error(), error::make(ErrorKind::ApprovalRequired, "price_change@line 1 rate 8"));
  // The scope text has to match the request, line number and rate included. The gate later reports
  // this same approval as used.
  const std::vector<Approval> given{{ApprovalAction::PriceChange, "line 1 rate 8", "omar", "t"}};
  approvals::PriceGate gate(till.profile(), given, cart);
  auto out = price_cart_gated(till.conn(), till.profile(), cart, till.today(), {}, gate);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->lines[0].amount, "8.00");
  EXPECT_EQ(gate.used(), given);
  // The cut from 10.00 to 8 on one unit counts as a line discount of 2.00, although no discount
  // was typed.
  EXPECT_EQ(out->line_discount, dec("2.00"));
}

// ---- bill discount ---------------------------------------------------------

TEST_F(PricingTest, BillDiscountAmounts) {
  // Wraps the value in an optional, because the function under test takes "no discount" as an
  // empty optional.
  auto discount = [](types::BillDiscountKind kind, std::string value) {
    return std::optional<types::BillDiscount>(types::BillDiscount{kind, std::move(value)});
  };
  using K = types::BillDiscountKind;
  struct Case {
    std::optional<types::BillDiscount> discount;
    std::string_view base;
    Result<BillShare> want;
  };
  // Above 100, below 0 and more than six decimals all give this one message, so a percentage with
  // too many places is reported as out of range.
  const auto bad_pct = error::fail(error::validation("Discount must be between 0 and 100%"));
  // Halves are rounded to the even cent: 10% of 105.55 is 10.555 and gives 10.56, 10% of 100.25 is
  // 10.025 and gives 10.02. After the amount, a share keeps its exact ratio, 10 of 100 for a
  // percentage and 20 of 20 for an amount. A blank or zero discount, or a bill of 0, gives the
  // empty share. An amount may equal the bill but not pass it.
  const std::vector<Case> cases = {
      {std::nullopt, "100", BillShare{}},
      {discount(K::Percentage, "  "), "100", BillShare{}},
      {discount(K::Percentage, "10"), "105.55", BillShare{dec("10.56"), dec("10"), dec("100")}},
      {discount(K::Percentage, "10"), "100.25", BillShare{dec("10.02"), dec("10"), dec("100")}},
      {discount(K::Percentage, "100.5"), "100", bad_pct},
      {discount(K::Percentage, "-1"), "100", bad_pct},
      {discount(K::Percentage, "1.0000001"), "100", bad_pct},
      {discount(K::Percentage, "10"), "0", BillShare{}},
      {discount(K::Amount, "-1"), "100", error::fail(error::validation("Discount must not be negative"))},
      {discount(K::Amount, "20.00"), "20.00", BillShare{dec("20"), dec("20"), dec("20")}},
      {discount(K::Amount, "20.01"), "20.00", error::fail(error::validation("Discount is more than the bill total"))},
      {discount(K::Amount, "1.001"), "20.00", error::fail(error::validation("Discount: more than 2 decimals"))},
      {discount(K::Amount, "0"), "20.00", BillShare{}},
  };
  for (const Case& c : cases) {
    const std::vector<Approval> none;
    // The gate gets an empty cart, so no line discounts are in play and the bill discount is
    // judged alone.
    approvals::PriceGate gate(till_.profile(), none, {});
    EXPECT_EQ(bill_discount_amount(c.discount, dec(c.base), till_.profile(), gate), c.want)
        << (c.discount ? c.discount->value : "none") << " of " << c.base;
  }
}

TEST_F(PricingTest, BillDiscountsSpreadOverTheCart) {
  // C at 2.50 with the 15% tax on top is paid as 2.90 in cash.
  struct Case {
    std::vector<CartLineInput> lines;
    types::BillDiscount discount;
    Result<std::pair<std::string_view, std::string_view>> want;  // bill discount, rounded total
  };
  using K = types::BillDiscountKind;
  // The most that can be taken off is the cash-rounded total, not the exact one. C comes to 2.875
  // and is paid as 2.90, so 2.90 clears the bill and 2.95 is refused. A and C come to 14.375 and
  // allow 14.40. Two A and one B come to 24.00 plus 3.60 tax, 27.60, and 5 off leaves 22.60.
  const std::vector<Case> cases = {
      {{cart_line("C", "1")}, {K::Amount, "2.90"}, std::pair{"2.90", "0.00"}},
      {{cart_line("C", "1")}, {K::Percentage, "100"}, std::pair{"2.90", "0.00"}},
      {{cart_line("C", "1")}, {K::Amount, "2.95"},
       error::fail(error::validation("Discount is more than the bill total"))},
      {{cart_line("A", "1"), cart_line("C", "1")}, {K::Amount, "14.40"}, std::pair{"14.40", "0.00"}},
      {{cart_line("A", "2"), cart_line("B", "1")}, {K::Amount, "5"}, std::pair{"5.00", "22.60"}},
  };
  for (const Case& c : cases) {
    CartInput in = cart(c.lines);
    in.discount = c.discount;
    auto out = price(in);
    SCOPED_TRACE(c.discount.value + " on " + std::to_string(c.lines.size()) + " lines");
    if (!c.want) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), c.want.error());
      continue;
    }
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(money::fmt(out->bill_discount, 2), c.want->first);
    EXPECT_EQ(money::fmt(out->totals.rounded_total, 2), c.want->second);
  }
}

TEST(PricingDiscounts, LineAndBillDiscountsTogether) {
  // Maximum 20% (the sample outlet's); discount_over_limit listed or not.
  auto run = [](bool listed, std::string_view line_pct, std::string_view bill_pct) {
    // The approvals section is part of the bootstrap and is fixed when the till is made, so each
    // case needs a till of its own.
    SalesTill till(tavelo_testing::SalesTillOptions(approvals_section(
                        listed ? R"({"max_discount_percent":"20","required":["discount_over_limit"]})"
                               : R"({"max_discount_percent":"20","required":[]})")));
    till.item(TestItem("A", "10.00"));
    till.item(TestItem("B", "10.00"));
    CartInput cart{{cart_line("A", "1", std::string(line_pct)), cart_line("B", "1")},
                   types::BillDiscount{types::BillDiscountKind::Percentage, std::string(bill_pct)}, std::nullopt};
    const std::vector<Approval> none;
    approvals::PriceGate gate(till.profile(), none, cart);
    return price_cart_gated(till.conn(), till.profile(), cart, till.today(), {}, gate);
  };
  struct Case {
    bool listed;
    std::string_view line, bill;
    std::optional<CoreError> error;
  };
  const std::vector<Case> cases = {
      {false, "10", "10", std::nullopt},
      {false, "10", "15", error::validation("Line 1: A discount above 20% is not allowed")},
      {true, "10", "15", error::make(ErrorKind::ApprovalRequired, "discount_over_limit@line 1 10%, bill 15%")},
      {false, "0", "20", std::nullopt},
  };
  for (const Case& c : cases) {
    auto out = run(c.listed, c.line, c.bill);
    if (c.error) {
      ASSERT_FALSE(out) << c.line << "+" << c.bill;
      EXPECT_EQ(out.error(), *c.error);
    } else {
      EXPECT_TRUE(out) << c.line << "+" << c.bill << ": " << out.error().message;
    }
  }
}

TEST_F(PricingTest, DiscountTotals) {
  CartInput c = cart({cart_line("A", "2", "", "8"), cart_line("B", "1", "25")});
  c.discount = types::BillDiscount{types::BillDiscountKind::Amount, "5"};
  auto out = price(c);
  ASSERT_TRUE(out) << out.error().message;
  // A typed rate of 8 against 10 for 2 units, and 25% off 4.
  EXPECT_EQ(out->line_discount, dec("5.00"));
  // 2 at the typed 8 is 16.00 and B at 25% off is 3.00. The subtotal is taken before the bill
  // discount, which is why the check below subtracts that discount after adding the 15% tax.
  EXPECT_EQ(out->subtotal, dec("19.00"));
  // The bill discount is measured on the cash-rounded totals.
  EXPECT_EQ(out->totals.rounded_total, out->subtotal * dec("1.15") - out->bill_discount);
  // The discount asked for is 5, but cash rounding after spreading may shift what is really taken
  // off, so the test allows 0.05 either way.
  EXPECT_GE(out->bill_discount, dec("4.95"));
  EXPECT_LE(out->bill_discount, dec("5.05"));
  // A line without a `bill_rate` was not reached by the spreading and must hold no part of the
  // bill discount.
  for (const PricedLine& l : out->priced)
    if (!l.bill_rate) {
      EXPECT_EQ(l.bill_discount, Decimal()) << l.line_no;
    }
}

// ---- promotions ------------------------------------------------------------

// The lines priced on a till with items A (10.00), B (4.00) and C (2.50)
// and the rules `rules` writes.
Result<PricedCart> price_with_rules(const std::function<void(SalesTill&)>& rules,
                                    const std::vector<CartLineInput>& lines) {
  // Each call makes a new till, so the rules of one case cannot act on the next.
  SalesTill till;
  till.item(TestItem("A", "10.00"));
  till.item(TestItem("B", "4.00"));
  till.item(TestItem("C", "2.50"));
  // Runs after the items exist, because some cases update an item or add others beside them. It
  // must come before the pricing, which reads the rules from the database.
  rules(till);
  CartInput input{lines, std::nullopt, std::nullopt};
  const std::vector<Approval> none;
  approvals::PriceGate gate(till.profile(), none, input);
  return price_cart_gated(till.conn(), till.profile(), input, till.today(), {}, gate);
}

TEST_F(PricingTest, ItemPromotions) {
  // One quoted line as it should come out, free lines included. `discount` is compared with the
  // priced line's percentage and not with the quoted text.
  struct Expect {
    std::uint32_t line_no;
    std::string code, qty, rate, discount;
    bool free = false;
  };
  struct Case {
    const char* what;
    std::function<void(SalesTill&)> rules;
    std::vector<CartLineInput> lines;
    std::vector<Expect> want;
    std::optional<std::string> warning_of_line_1;
  };
  // Column that lets several rules act on one line; the cases set it to 1 on both rules. The
  // columns and values of `rule` are matched by position, so the 1 has to stand where this name
  // stands.
  const std::string many = "apply_multiple_pricing_rules";
  // In the recursive cases the free quantity is given once for each whole step: 5 holds two whole
  // steps of 2, so a `free_qty` of 1 gives 2 of C. When the steps start beyond 5 and the line has
  // exactly 5, no step is left and the plain `free_qty` of 3 is given.
  const std::vector<Case> cases = {
      {"two percentages add up",
       [&](SalesTill& t) {
         // Both percentages are taken from the list price: 10 and 10 make 20, and 10.00 becomes
         // 8.00.
         t.rule("D1", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '10', 1)");
         t.rule("D2", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '10', 1)");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "8.00", "20"}}, std::nullopt},
      {"the second on what the first left",
       [&](SalesTill& t) {
         // With `apply_discount_on_rate` the second 10% is taken from the 90% the first one left,
         // so the line ends at 19% and 8.10 instead of 20% and 8.00.
         t.rule("D1", "items_json, rate_or_discount, discount_percentage, apply_discount_on_rate, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '10', 1, 1)");
         t.rule("D2", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '10', 1)");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "8.10", "19"}}, std::nullopt},
      {"percentages stop at 100",
       [&](SalesTill& t) {
         // 60 and 60 would make 120%, and a negative rate; the sum is held at 100 and the rate at
         // 0.00.
         t.rule("D1", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '60', 1)");
         t.rule("D2", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '60', 1)");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "0.00", "100"}}, std::nullopt},
      {"a special price and an amount off",
       [&](SalesTill& t) {
         // Money in rules is in minor units: 800 sets the rate to 8.00, then 100 takes 1.00 off,
         // leaving 7.00. Neither rule is a percentage, so the line's discount percentage stays 0.
         t.rule("R", "items_json, rate_or_discount, rate_minor, " + many, R"('[{"item_code":"A"}]', 'Rate', 800, 1)");
         t.rule("M", "items_json, rate_or_discount, discount_amount_minor, " + many, R"('[{"item_code":"A"}]', 'Discount Amount', 100, 1)");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "7.00", "0"}}, std::nullopt},
      {"an amount above the rate gives 0",
       [&](SalesTill& t) { t.rule("M", "items_json, rate_or_discount, discount_amount_minor", R"('[{"item_code":"A"}]', 'Discount Amount', 5000)"); },
       {cart_line("A", "1")}, {{1, "A", "1", "0.00", "0"}}, std::nullopt},
      {"a line priced by hand takes no Price rule but earns free items",
       [&](SalesTill& t) {
         t.rule("D", "items_json, rate_or_discount, discount_percentage, " + many, R"('[{"item_code":"A"}]', 'Discount Percentage', '50', 1)");
         t.rule("G", "items_json, price_or_product_discount, same_item, free_qty, " + many, R"('[{"item_code":"A"}]', 'Product', 1, '1', 1)");
       },
       {cart_line("A", "3", "", "9")}, {{1, "A", "3", "9.00", "0"}, {2, "A", "1", "0.00", "0", true}}, std::nullopt},
      {"recursive: 2 free for every 2 of 5",
       [&](SalesTill& t) { t.rule("G", "items_json, price_or_product_discount, free_item, free_qty, is_recursive, recurse_for", R"('[{"item_code":"A"}]', 'Product', 'C', '1', 1, '2')"); },
       {cart_line("A", "5")}, {{1, "A", "5", "10.00", "0"}, {2, "C", "2", "0.00", "0", true}}, std::nullopt},
      {"recursive beyond 5: no excess, free_qty stays",
       [&](SalesTill& t) { t.rule("G", "items_json, price_or_product_discount, free_item, free_qty, is_recursive, recurse_for, apply_recursion_over", R"('[{"item_code":"A"}]', 'Product', 'C', '3', 1, '2', '5')"); },
       {cart_line("A", "5")}, {{1, "A", "5", "10.00", "0"}, {2, "C", "3", "0.00", "0", true}}, std::nullopt},
      {"two lines earning one rule give one free item",
       [&](SalesTill& t) { t.rule("G", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"A"}]', 'Product', 'C')"); },
       {cart_line("A", "1"), cart_line("A", "2")},
       {{1, "A", "1", "10.00", "0"}, {2, "A", "2", "10.00", "0"}, {3, "C", "1", "0.00", "0", true}}, std::nullopt},
      {"free lines numbered in the order earned",
       [&](SalesTill& t) {
         t.rule("G1", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"B"}]', 'Product', 'C')");
         t.rule("G2", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"A"}]', 'Product', 'B')");
       },
       {cart_line("A", "1"), cart_line("B", "1")},
       {{1, "A", "1", "10.00", "0"}, {2, "B", "1", "4.00", "0"}, {3, "B", "1", "0.00", "0", true},
        {4, "C", "1", "0.00", "0", true}}, std::nullopt},
      {"a disabled free item leaves a note",
       [&](SalesTill& t) {
         // The free item exists but is switched off. No free line is added, and the line that
         // earned it carries the warning and is still sold.
         t.item(TestItem("GONE", "1.00").off());
         t.rule("G", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"A"}]', 'Product', 'GONE')");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "10.00", "0"}}, "Free item GONE is not available"},
      {"a rule on a root of a looped group tree ends",
       [&](SalesTill& t) {
         // Mains and Food are each other's parent, so a walk up the tree that did not stop would
         // never end. The rule on All, which is outside that loop, must still reach A and halve
         // its price.
         t.group("Mains", "Food");
         t.group("Food", "Mains");
         t.group("All", std::nullopt);
         t.rule("ROOT", "apply_on, item_groups_json, rate_or_discount, discount_percentage", R"('Item Group', '["All"]', 'Discount Percentage', '50')");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "5.00", "50"}}, std::nullopt},
      {"100 nested groups: a rule on the 66th ancestor does not reach",
       [&](SalesTill& t) {
         // Puts A at the bottom of the chain built below, so that the walk up starts at G099.
         t.exec("UPDATE item SET item_group = 'G099' WHERE item_code = 'A'");
         t.group("G000", std::nullopt);
         // Hangs each group under the one numbered before it, with G000 at the top.
         for (int i = 1; i < 100; ++i) t.group(fmt::format("G{:03}", i), fmt::format("G{:03}", i - 1));
         // Counting G099 as the first, G035 is the 65th group on the way up and G034 the 66th.
         // Only NEAR may act, giving 9.00; had FAR been reached, its 50% would show in the rate.
         t.rule("FAR", "apply_on, item_groups_json, rate_or_discount, discount_percentage", R"('Item Group', '["G034"]', 'Discount Percentage', '50')");
         t.rule("NEAR", "apply_on, item_groups_json, rate_or_discount, discount_percentage", R"('Item Group', '["G035"]', 'Discount Percentage', '10')");
       },
       {cart_line("A", "1")}, {{1, "A", "1", "9.00", "10"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto out = price_with_rules(c.rules, c.lines);
    ASSERT_TRUE(out) << c.what << ": " << out.error().message;
    ASSERT_EQ(out->lines.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const auto& q = out->lines[i];
      const Expect& w = c.want[i];
      EXPECT_EQ(std::tie(q.line_no, q.item_code, q.qty, q.rate, q.is_free_item),
                std::tie(w.line_no, w.code, w.qty, w.rate, w.free))
          << c.what << " line " << i + 1;
      // `priced` and `lines` can share an index only because no line fails in these cases; a
      // failed line would be quoted but missing from `priced`.
      EXPECT_EQ(money::fmt_plain(out->priced[i].discount_percentage), w.discount) << c.what << " line " << i + 1;
    }
    EXPECT_EQ(out->lines[0].warning, c.warning_of_line_1) << c.what;
  }
}

TEST_F(PricingTest, TransactionPromotions) {
  struct Case {
    const char* what;
    std::function<void(SalesTill&)> rules;
    std::vector<CartLineInput> lines;
    std::string bill_discount;
    std::string promotion_discount;
    std::size_t line_count;
  };
  // The bill discount is what really comes off after rounding, and the promotion discount is what
  // the rule gave, so the two may differ. 10% of 11.50 is 1.15 for both. A fixed 1000.00 is cut to
  // the 11.50 of the bill. An unknown free item adds no line and does not fail the cart.
  const std::vector<Case> cases = {
      {"10 percent of the rounded total",
       [](SalesTill& t) { t.rule("T", "apply_on, rate_or_discount, discount_percentage", R"('Transaction', 'Discount Percentage', '10')"); },
       {cart_line("A", "1")}, "1.15", "1.15", 1},
      // 2.875 is rounded to 2.90 in cash; 10% of it is 0.29, and the cash
      // rounding after spreading takes 0.30 off the bill; the promotion
      // counts the 0.29.
      {"measured on the cash-rounded totals",
       [](SalesTill& t) { t.rule("T", "apply_on, rate_or_discount, discount_percentage", R"('Transaction', 'Discount Percentage', '10')"); },
       {cart_line("C", "1")}, "0.30", "0.29", 1},
      {"an amount above the bill is cut to it",
       [](SalesTill& t) { t.rule("T", "apply_on, rate_or_discount, discount_amount_minor", R"('Transaction', 'Discount Amount', 100000)"); },
       {cart_line("A", "1")}, "11.50", "11.50", 1},
      {"a missing free item is left out",
       [](SalesTill& t) { t.rule("T", "apply_on, price_or_product_discount, free_item", R"('Transaction', 'Product', 'NOPE')"); },
       {cart_line("C", "1")}, "0.00", "0.00", 1},
      {"a free line after the item promotions' lines",
       [](SalesTill& t) {
         // Two different rules giving C make two free lines, unlike one rule earned by two lines.
         // With the B from the transaction rule, the cart's 3 lines become 6. Free goods count in
         // the promotion discount at their list price, 2.50 + 2.50 + 4.00 = 9.00, and leave the
         // bill discount at 0.
         t.rule("G", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"A"}]', 'Product', 'C')");
         t.rule("H", "items_json, price_or_product_discount, free_item", R"('[{"item_code":"B"}]', 'Product', 'C')");
         t.rule("T", "apply_on, price_or_product_discount, free_item", R"('Transaction', 'Product', 'B')");
       },
       {cart_line("A", "1"), cart_line("B", "1"), cart_line("C", "1")}, "0.00", "9.00", 6},
  };
  for (const Case& c : cases) {
    auto out = price_with_rules(c.rules, c.lines);
    ASSERT_TRUE(out) << c.what << ": " << out.error().message;
    EXPECT_EQ(out->lines.size(), c.line_count) << c.what;
    EXPECT_EQ(money::fmt(out->bill_discount, 2), c.bill_discount) << c.what;
    EXPECT_EQ(money::fmt(out->promotion_discount, 2), c.promotion_discount) << c.what;
    // Only the last case reaches six lines. The transaction's free line must come after those of
    // the item promotions.
    if (c.line_count == 6) {
      EXPECT_EQ(out->lines[5].line_no, 6u);
      EXPECT_EQ(out->lines[5].item_code, "B");
    }
  }
}

// ---- stock -----------------------------------------------------------------

TEST(PricingStock, ShortagesWarnOrBlock) {
  // Prices the lines on a new till whose snapshot of S is `actual`, less the two units sold
  // locally. With the default of 5, that leaves 3.
  auto run = [](bool block, std::vector<CartLineInput> lines, std::string_view actual = "5") {
    SalesTill till;
    till.item(TestItem("S", "1.00").stocked());
    till.item(TestItem("N", "1.00"));
    till.item(TestItem("BT", "1.00").batched());
    till.item(TestItem("NOSNAP", "1.00").stocked());
    till.uom("S", "Box", "6");
    till.stock("S", actual);
    // The batched item has a snapshot of 0, yet a line of 100 is expected to give no shortage
    // message.
    till.stock("BT", "0");
    if (block) {
      types::Settings settings;
      settings.stock_policy = types::StockPolicy::Block;
      // The policy is stored as settings text in the database before pricing, since the pipeline
      // takes no policy argument and is given only the connection to read it from.
      EXPECT_TRUE(repo::settings::set_raw(till.conn(), repo::settings::kAppSettingsKey, json::to_text(settings),
                                          till.clock().now()));
    }
    // Two sold here that the server has not seen.
    auto sale = tavelo_testing::sample_sale("L1", "T1-000001");
    repo::invoice::NewInvoiceItem it;
    it.line_no = 1;
    it.item_code = "S";
    it.item_name = "S";
    it.uom = "Nos";
    // 2 Nos at a factor of 1 are 2 stock units, the amount taken off the snapshot in all the cases
    // for S.
    it.qty = Decimal(2);
    it.conversion_factor = Decimal(1);
    sale.items.push_back(it);
    EXPECT_TRUE(repo::invoice::insert(till.conn(), sale, till.clock().now()));
    CartInput cart{std::move(lines), std::nullopt, std::nullopt};
    const std::vector<Approval> none;
    approvals::PriceGate gate(till.profile(), none, cart);
    auto out = price_cart_gated(till.conn(), till.profile(), cart, till.today(), {}, gate);
    EXPECT_TRUE(out) << out.error().message;
    // A failed run gives an empty list, so the size check in the caller stops the test instead of
    // an error being read as a cart. A fatal assertion cannot be used in a lambda that returns a
    // value.
    return out ? out->lines : std::vector<types::QuotedLine>{};
  };
  using O = std::optional<std::string>;
  struct Case {
    const char* what;
    bool block;
    std::vector<CartLineInput> lines;
    std::string_view actual;
    std::vector<O> warnings, errors;
  };
  CartLineInput boxes = cart_line("S", "2");
  boxes.uom = "Box";
  const std::vector<Case> cases = {
      {"3 of 3 left", false, {cart_line("S", "3")}, "5", {O{}}, {O{}}},
      {"4 of 3 left", false, {cart_line("S", "4")}, "5", {O{"Only 3 in stock"}}, {O{}}},
      {"blocked", true, {cart_line("S", "4")}, "5", {O{}}, {O{"Only 3 in stock"}}},
      {"two lines share what is left", false, {cart_line("S", "3"), cart_line("S", "3")}, "7", {O{}, O{"Only 2 in stock"}}, {O{}, O{}}},
      {"boxes count in stock units", false, {boxes}, "12", {O{"Only 10 in stock"}}, {O{}}},
      {"already oversold", false, {cart_line("S", "1")}, "1", {O{"Only 0 in stock"}}, {O{}}},
      {"unreadable snapshot", false, {cart_line("S", "100")}, "lots", {O{}}, {O{}}},
      {"no snapshot, not a stock item, batches", false,
       {cart_line("NOSNAP", "100"), cart_line("N", "100"), cart_line("BT", "100")}, "5", {O{}, O{}, O{}}, {O{}, O{}, O{}}},
  };
  for (const Case& c : cases) {
    const auto lines = run(c.block, c.lines, c.actual);
    ASSERT_EQ(lines.size(), c.warnings.size()) << c.what;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].warning, c.warnings[i]) << c.what << " " << i;
      EXPECT_EQ(lines[i].error, c.errors[i]) << c.what << " " << i;
    }
  }
}

// ---- party and safety --------------------------------------------------------

TEST_F(PricingTest, PromotionParty) {
  till_.customer("c-1", "CUST-1", "Gold");
  // Has neither a server name nor a group. Naming this customer gives an empty party and does not
  // fall back to the default customer.
  till_.customer("c-2", std::nullopt, std::nullopt);
  // Its server name is that of the profile's default customer, and this row is where the group
  // Retail for the default comes from.
  till_.customer("c-walk", "Walk-in Customer", "Retail");
  struct Case {
    std::optional<std::string_view> customer;
    Result<PromoParty> want;
  };
  // The id is trimmed, so " c-1 " is found, and a blank one counts as no customer given. An
  // unknown id is an error and not a fallback, so a mistyped customer cannot be priced as a
  // walk-in.
  const std::vector<Case> cases = {
      {" c-1 ", PromoParty{"CUST-1", "Gold"}},
      {"c-2", PromoParty{}},
      {"c-9", error::fail(error::not_found("Customer not found"))},
      {"  ", PromoParty{"Walk-in Customer", "Retail"}},
      {std::nullopt, PromoParty{"Walk-in Customer", "Retail"}},
  };
  for (const Case& c : cases) EXPECT_EQ(promo_party(till_.conn(), till_.profile(), c.customer), c.want);

  // The rule is limited to the group Gold. The two runs below differ only in the party, so the
  // change from 5.00 to 10.00 can come only from the customer the rules see.
  till_.rule("GOLD", "items_json, rate_or_discount, discount_percentage, customer_group",
             R"('[{"item_code":"A"}]', 'Discount Percentage', '50', 'Gold')");
  EXPECT_EQ(price(cart({cart_line("A", "1")}), {}, PromoParty{"CUST-1", "Gold"})->lines[0].rate, "5.00");
  EXPECT_EQ(price(cart({cart_line("A", "1")}), {}, PromoParty{})->lines[0].rate, "10.00");
}

// The cart is an ordinary single line; the figures leave the range through the rule's free
// quantity, charged at 100 minor units each. The error must come from the run as a whole and not
// sit on a line, because no usable totals could be given.
TEST_F(PricingTest, FiguresBeyondTheDecimalRangeRefuseTheCart) {
  till_.rule("HUGE", "items_json, price_or_product_discount, free_item, free_qty, free_item_rate_minor",
             R"('[{"item_code":"A"}]', 'Product', 'C', '79228162514264337593543950335', 100)");
  EXPECT_EQ(price(cart({cart_line("A", "1")})).error(), error::validation("number out of range"));
}

}  // namespace
}  // namespace pos_core::service::sales
