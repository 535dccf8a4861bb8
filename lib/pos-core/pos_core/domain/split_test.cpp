// Split lines, payable_with and the spreading of a bill discount.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pos_core/domain/pricing.hpp"

namespace pos_core::domain {
namespace {

Decimal D(std::string_view text) { return Decimal::from_text(text).value(); }

std::vector<Decimal> Ds(std::initializer_list<const char*> texts) {
  std::vector<Decimal> out;
  for (const char* t : texts) out.push_back(D(t));
  return out;
}

LineInput line(std::string_view qty, std::string_view price,
               std::optional<std::string> tmpl = std::nullopt) {
  LineInput l;
  l.qty = D(qty);
  l.price = D(price);
  l.item_tax_template = std::move(tmpl);
  return l;
}

// No taxes and no cash rounding unless a test adds them.
PricingConfig plain(std::vector<TaxRule> rules = {}) {
  PricingConfig c;
  c.rules = std::move(rules);
  c.precision = 2;
  c.disable_rounded_total = true;
  return c;
}

TaxRule added_tax(std::string_view rate) { return TaxRule{"TAX - T", "Tax", D(rate), false}; }

TEST(DomainSplit, EachPartIsRoundedAsALine) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("1", "0.25")};
  const PartQuantities parts = {Ds({"0.5", "0.5"})};
  const SplitCalculation split = c.calculate_split(lines, parts);
  ASSERT_EQ(split.parts.size(), 1u);
  ASSERT_EQ(split.parts[0].size(), 2u);
  EXPECT_EQ(split.parts[0][0].amount, D("0.12"));  // 0.125, half to even
  EXPECT_EQ(split.parts[0][1].amount, D("0.12"));
  EXPECT_EQ(split.lines.at(0).amount, D("0.24"));
  EXPECT_EQ(split.lines.at(0).rate, D("0.25"));
  EXPECT_EQ(split.totals.total, D("0.24"));
  EXPECT_EQ(split.totals.total_qty, Decimal(1));
  EXPECT_EQ(c.calculate(lines).lines.at(0).amount, D("0.25"));  // unsplit
}

TEST(DomainSplit, SplitLineSumsItsPartsAndTotalsComeFromTheParts) {
  const PricingConfig c = plain({added_tax("15")});
  const std::vector<LineInput> lines = {line("3", "0.10"), line("1", "2.00")};
  const PartQuantities parts = {Ds({"1", "2"})};  // shorter than the lines
  const SplitCalculation split = c.calculate_split(lines, parts);
  ASSERT_EQ(split.lines.size(), 2u);
  ASSERT_EQ(split.parts.size(), 2u);
  ASSERT_EQ(split.parts[0].size(), 2u);
  EXPECT_EQ(split.parts[0][0].tax_amount, D("0.02"));  // 0.015
  EXPECT_EQ(split.parts[0][1].tax_amount, D("0.03"));
  const LineCalc& first = split.lines[0];
  EXPECT_EQ(first.amount, D("0.30"));
  EXPECT_EQ(first.net_amount, D("0.30"));
  EXPECT_EQ(first.taxes, Ds({"0.045"}));
  EXPECT_EQ(first.tax_amount, D("0.05"));  // the unsplit line would have 0.04
  EXPECT_EQ(first.rate, D("0.10"));
  EXPECT_EQ(first.tax_rate, Decimal(15));
  // The second line is not split: its one calculation is both.
  ASSERT_EQ(split.parts[1].size(), 1u);
  EXPECT_EQ(split.parts[1][0], split.lines[1]);
  // The totals are those of the expanded lines.
  const std::vector<LineInput> expanded = {line("1", "0.10"), line("2", "0.10"), line("1", "2.00")};
  EXPECT_EQ(split.totals, c.calculate(expanded).totals);
}

TEST(DomainSplit, ListsOfFewerThanTwoPartsDoNotSplit) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("3", "0.25"), line("2", "0.25")};
  const PartQuantities parts = {Ds({"3"}), {}};
  const SplitCalculation split = c.calculate_split(lines, parts);
  const Calculation plain_calc = c.calculate(lines);
  EXPECT_EQ(split.lines, plain_calc.lines);
  EXPECT_EQ(split.totals, plain_calc.totals);
  EXPECT_EQ(split.parts, (std::vector<std::vector<LineCalc>>{{plain_calc.lines[0]}, {plain_calc.lines[1]}}));
}

TEST(DomainSplit, PayableWith) {
  PricingConfig c = plain();
  LineInput discounted = line("1", "10.00");
  discounted.discount_percent = Decimal(50);
  const std::vector<LineInput> lines = {discounted, line("1", "5.00")};
  // Only as many lines as there are rates; line discounts are dropped.
  EXPECT_EQ(c.payable_with(lines, {}, Ds({"8.00"})), D("8.00"));
  EXPECT_EQ(c.payable_with(lines, {}, Ds({"10.00", "4.00", "99"})), D("14.00"));
  // Split quantities are kept.
  const std::vector<LineInput> half = {line("1", "9.99")};
  const PartQuantities parts = {Ds({"0.5", "0.5"})};
  EXPECT_EQ(c.payable_with(half, parts, Ds({"0.21"})), D("0.20"));
  // The result is the cash-rounded total.
  c.disable_rounded_total = false;
  c.smallest_fraction = D("0.05");
  EXPECT_EQ(c.payable_with(lines, {}, Ds({"10.03", "0"})), D("10.05"));
}

TEST(DomainSpread, TwoTensAndAFive) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("1", "10.00"), line("1", "10.00"), line("1", "5.00")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("5.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"8.00", "8.00", "4.00"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("20.00"));
}

TEST(DomainSpread, LeadLineTakesTheRoundingRemainder) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("1", "1.00"), line("1", "1.00"), line("1", "1.00")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0.66", "0.67", "0.67"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("2.00"));
}

TEST(DomainSpread, LargestAmountLeadsWhateverItsPosition) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("1", "1.00"), line("1", "2.00")};
  // Shares: 1.00 x 1/3 = 0.33 for the first line; the lead (second) takes 0.67.
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0.67", "1.33"}));
}

TEST(DomainSpread, AddedTaxIsPartOfTheShare) {
  const PricingConfig c = plain({added_tax("15")});
  const std::vector<LineInput> lines = {line("1", "10.00")};
  EXPECT_EQ(c.calculate(lines).totals.rounded_total, D("11.50"));
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.15"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"9.00"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("10.35"));
}

TEST(DomainSpread, IncludedTaxIsNotDividedOut) {
  const PricingConfig c = plain({TaxRule{"VAT - T", "VAT 15%", D("15"), true}});
  const std::vector<LineInput> lines = {line("1", "10.00")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"9.00"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("9.00"));
}

TEST(DomainSpread, DiscountAgainstTheRoundedTotal) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("1", "10.00"), line("1", "10.00"), line("1", "5.00")};
  struct Case {
    const char* discount;
    std::optional<std::vector<Decimal>> rates;  // none: OverTotal
  };
  const Case cases[] = {
      {"0", Ds({"10.00", "10.00", "5.00"})},
      {"-3", Ds({"10.00", "10.00", "5.00"})},
      {"25.00", Ds({"0", "0", "0"})},
      {"25.01", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.discount);
    const auto rates = c.spread_bill_discount_split(lines, {}, D(k.discount));
    if (k.rates) {
      ASSERT_TRUE(rates.has_value());
      EXPECT_EQ(*rates, *k.rates);
    } else {
      ASSERT_FALSE(rates.has_value());
      EXPECT_EQ(rates.error(), BillDiscountError::over_total());
    }
  }
}

TEST(DomainSpread, BillsWithNoLineThatCanTakeADiscount) {
  const PricingConfig c = plain();
  LineInput returned = line("-1", "5.00");
  LineInput free_line = line("2", "0");
  LineInput negative_qty_positive_amount = line("-1", "-5.00");  // amount 5.00, a return
  const std::vector<std::vector<LineInput>> bills = {
      {returned}, {free_line}, {returned, free_line}, {negative_qty_positive_amount}};
  for (std::size_t b = 0; b < bills.size(); ++b) {
    SCOPED_TRACE(b);
    const auto rates = c.spread_bill_discount_split(bills[b], {}, D("0.01"));
    ASSERT_FALSE(rates.has_value());
    EXPECT_EQ(rates.error(), BillDiscountError::over_total());
    // No discount leaves them as they are.
    EXPECT_TRUE(c.spread_bill_discount_split(bills[b], {}, Decimal(0)).has_value());
  }
}

TEST(DomainSpread, ReturnLinesKeepTheirRates) {
  const PricingConfig c = plain();
  const std::vector<LineInput> lines = {line("-1", "3.00"), line("1", "10.00")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("2.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"3.00", "8.00"}));
}

TEST(DomainSpread, ShareLargerThanTheLineNamesItsPosition) {
  // A 50 % added tax on the lead line only: the discount of the whole bill
  // gives the small untaxed line a share above its amount.
  PricingConfig c = plain({added_tax("50")});
  c.item_templates["Exempt"]["TAX - T"] = Decimal(0);
  const std::vector<LineInput> lines = {line("1", "1.00", "Exempt"), line("1", "10.00")};
  EXPECT_EQ(c.calculate(lines).totals.rounded_total, D("16.00"));
  const auto rates = c.spread_bill_discount_split(lines, {}, D("16.00"));
  ASSERT_FALSE(rates.has_value());
  EXPECT_EQ(rates.error(), BillDiscountError::over_line(0));
}

TEST(DomainSpread, FineAdjustmentReachesTheTarget) {
  const PricingConfig c = plain();
  // Shares 0.86 and 0.14 give rates 0.71 and 0.36 and a payable of 2.49;
  // raising the second line to 0.37 meets the target 2.50.
  const std::vector<LineInput> lines = {line("3", "1.00"), line("1", "0.50")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0.71", "0.37"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("2.50"));
}

TEST(DomainSpread, RatesNeverGoUp) {
  const PricingConfig c = plain();
  // Four shares of 0.006 round to 0.01 each, leaving the lead -0.01; it keeps
  // its rate (4.96 to pay), and the adjustment raises one other line back to
  // 1.00 to meet the target 4.97.
  const std::vector<LineInput> lines(5, line("1", "1.00"));
  const auto rates = c.spread_bill_discount_split(lines, {}, D("0.03"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"1.00", "1.00", "0.99", "0.99", "0.99"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("4.97"));
}

TEST(DomainSpread, NoCloserRateKeepsTheRoundedOne) {
  const PricingConfig c = plain();
  // (3.00 - 1.00) / 3 rounds to 0.67: 2.01 is as close as three units get.
  const std::vector<LineInput> lines = {line("3", "1.00")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.00"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0.67"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("2.01"));
}

TEST(DomainSpread, SplitLinePrefersPayingAtLeastTheTarget) {
  const PricingConfig c = plain();
  // Sold in two halves: total 0.24, target 0.21. A rate of 0.21 pays
  // 2 x 0.10 = 0.20 and 0.22 pays 0.22; both are one unit off, and the one
  // that does not undercharge wins.
  const std::vector<LineInput> lines = {line("1", "0.25")};
  const PartQuantities parts = {Ds({"0.5", "0.5"})};
  const auto rates = c.spread_bill_discount_split(lines, parts, D("0.03"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0.22"}));
  EXPECT_EQ(c.payable_with(lines, parts, *rates), D("0.22"));
}

TEST(DomainSpread, OnlyTheEightLargestLinesAreAdjusted) {
  const PricingConfig c = plain();
  // Lines of 3 x 1.00 and one of 1 x 1.00; the rounded rates of 0.99 leave
  // the payable 0.01 above the target. A unit on a line of 3 moves it by
  // 0.03, which is worse; a unit on the small line meets the target, but only
  // while that line is among the first eight.
  struct Case {
    int big_lines;
    const char* discount;
    const char* small_rate;
    const char* payable;
  };
  const Case cases[] = {
      {7, "0.23", "0.98", "21.77"},  // the small line is the eighth: target met
      {8, "0.26", "0.99", "24.75"},  // it is the ninth: 0.01 above the target 24.74
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.big_lines);
    std::vector<LineInput> lines(k.big_lines, line("3", "1.00"));
    lines.push_back(line("1", "1.00"));
    const auto rates = c.spread_bill_discount_split(lines, {}, D(k.discount));
    ASSERT_TRUE(rates.has_value());
    std::vector<Decimal> expected(k.big_lines, D("0.99"));
    expected.push_back(D(k.small_rate));
    EXPECT_EQ(*rates, expected);
    EXPECT_EQ(c.payable_with(lines, {}, *rates), D(k.payable));
  }
}

TEST(DomainSpread, CashRoundedTotals) {
  PricingConfig c = plain();
  c.disable_rounded_total = false;
  c.smallest_fraction = D("0.05");
  // 10.03 is paid as 10.05; a discount of 1.05 aims at 9.00.
  const std::vector<LineInput> lines = {line("1", "10.03")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("1.05"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("9.00"));
  EXPECT_LE(rates->at(0), D("10.03"));
  EXPECT_EQ(c.spread_bill_discount_split(lines, {}, D("10.06")).error(), BillDiscountError::over_total());
}

TEST(DomainSpread, DiscountOfTheWholeCashRoundedBill) {
  // 2.50 with 15 % added is 2.875, paid as 2.90: the share of 2.90 is 0.025
  // more than the line gives, which the cash rounding added.
  PricingConfig c = plain({added_tax("15")});
  c.disable_rounded_total = false;
  c.smallest_fraction = D("0.05");
  const std::vector<LineInput> one = {line("1", "2.50")};
  ASSERT_EQ(c.calculate(one).totals.rounded_total, D("2.90"));
  const auto rates = c.spread_bill_discount_split(one, {}, D("2.90"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"0"}));
  EXPECT_EQ(c.payable_with(one, {}, *rates), D("0.00"));
  EXPECT_EQ(c.spread_bill_discount_split(one, {}, D("2.91")).error(), BillDiscountError::over_total());

  const std::vector<LineInput> two = {line("1", "2.50"), line("2", "1.25")};
  ASSERT_EQ(c.calculate(two).totals.rounded_total, D("5.75"));
  const auto both = c.spread_bill_discount_split(two, {}, D("5.75"));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(c.payable_with(two, {}, *both), D("0.00"));
}

TEST(DomainSpread, CoarseLinesLeaveTheRestToTheFinestLine) {
  // Whole units: a unit on the 9.6 line moves the bill by 9.6. The small
  // line's share rounds to nothing, so its rate cannot go up; the lead
  // line's 999 leaves the bill 3 below the target 9613, and 1000 would be 7
  // above. Moving both meets it.
  PricingConfig c = plain();
  c.precision = 0;
  const std::vector<LineInput> lines = {line("9.6", "1000"), line("1", "20")};
  const auto rates = c.spread_bill_discount_split(lines, {}, D("7"));
  ASSERT_TRUE(rates.has_value());
  EXPECT_EQ(*rates, Ds({"1000", "13"}));
  EXPECT_EQ(c.payable_with(lines, {}, *rates), D("9613"));
}

}  // namespace
}  // namespace pos_core::domain
