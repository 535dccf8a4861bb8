/*
 * Compares PricingConfig calculations and the tax naming functions with decimal figures worked out
 * by hand, using GoogleTest. Small helpers turn text into decimals, bill lines, tax rules and a
 * config, so a test reads as a bill followed by its expected amounts. The usual path is config,
 * then calculate over a list of lines, then checks on the per-line results and on the bill totals.
 * Tests that mix rows and rules also pass the result to expect_consistent, which adds the rows up
 * again. The config helper switches cash rounding off, so a test about coins must switch it back
 * on before it calculates.
 */
#include "pos_core/domain/pricing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::domain {
namespace {

// Figures come in as text because a decimal fraction such as 0.1 has no exact double, and the
// tests compare for exact equality.
Decimal D(std::string_view text) { return Decimal::from_text(text).value(); }

// Leaves discount_percent and rate_override as a new LineInput has them; a test that needs either
// sets it on the returned line.
LineInput line(std::string_view qty, std::string_view price,
               std::optional<std::string> tmpl = std::nullopt) {
  LineInput l;
  l.qty = D(qty);
  l.price = D(price);
  l.item_tax_template = std::move(tmpl);
  return l;
}

// With included true the price already holds the tax, otherwise the tax goes on top. The position
// of a rule in the list given to config matters, since rule_totals, the per-line taxes and
// TaxLine's rule_index all refer to it.
TaxRule rule(std::string account, std::string description, std::string_view rate, bool included) {
  return TaxRule{std::move(account), std::move(description), D(rate), included};
}

PricingConfig config(std::vector<TaxRule> rules, std::uint32_t precision = 2) {
  PricingConfig c;
  c.rules = std::move(rules);
  c.precision = precision;
  // With the rounded total disabled, rounded_total equals grand_total, so tests about tax see no
  // coin rounding mixed in.
  c.disable_rounded_total = true;
  return c;
}

// The identities every calculation keeps between its totals and its rows.
void expect_consistent(const Calculation& calc) {
  const Totals& t = calc.totals;
  Decimal groups;
  for (const TaxGroup& g : t.groups) groups += g.tax;
  Decimal lines;
  std::vector<Decimal> per_rule(t.rule_totals.size());
  for (const TaxLine& tl : t.tax_lines) {
    lines += tl.tax;
    // at() throws when a tax line names a rule outside rule_totals, so a bad index ends the test
    // instead of writing past the vector.
    per_rule.at(tl.rule_index) += tl.tax;
  }
  // Groups and tax lines are compared only where there are rows, because a bill may have none: no
  // lines gives neither, and no rules gives a group but no tax lines.
  if (!t.groups.empty()) {
    EXPECT_EQ(groups, t.total_taxes);
  }
  if (!t.tax_lines.empty()) {
    EXPECT_EQ(lines, t.total_taxes);
  }
  Decimal rule_sum;
  for (std::size_t k = 0; k < t.rule_totals.size(); ++k) {
    rule_sum += t.rule_totals[k];
    // per_rule is filled from tax lines, so it says something about a rule only when the bill has
    // lines. The sum over the rules below is checked in either case.
    if (!calc.lines.empty()) {
      EXPECT_EQ(per_rule[k], t.rule_totals[k]) << "rule " << k;
    }
  }
  EXPECT_EQ(rule_sum, t.total_taxes);
}

// 2 x 3.50 + 1.25 = 8.25. With no rule to take a name from, the group label is the bare rate, 0%.
TEST(DomainPricing, NoRulesGivesOneUntaxedGroup) {
  const PricingConfig c = config({});
  const std::vector<LineInput> lines = {line("2", "3.50"), line("1", "1.25")};
  const Calculation calc = c.calculate(lines);
  ASSERT_EQ(calc.lines.size(), 2u);
  EXPECT_EQ(calc.lines[0].amount.to_string(), "7.00");
  for (const LineCalc& l : calc.lines) {
    EXPECT_TRUE(l.taxes.empty());
    EXPECT_EQ(l.tax_amount, Decimal(0));
    EXPECT_EQ(l.tax_rate, Decimal(0));
    EXPECT_EQ(l.net_amount, l.amount);
  }
  const Totals& t = calc.totals;
  ASSERT_EQ(t.groups.size(), 1u);
  EXPECT_EQ(t.groups[0], (TaxGroup{"0%", Decimal(0), D("8.25"), Decimal(0)}));
  EXPECT_TRUE(t.tax_lines.empty());
  EXPECT_TRUE(t.rule_totals.empty());
  EXPECT_EQ(t.total_qty, Decimal(3));
  EXPECT_EQ(t.net_total, D("8.25"));
  EXPECT_EQ(t.grand_total, D("8.25"));
  EXPECT_EQ(t.rounded_total, D("8.25"));
}

// rule_totals has one entry per rule even for an empty bill, so callers can index it by rule
// without looking at the lines first.
TEST(DomainPricing, NoLinesGivesZeroTotalsAndAZeroPerRule) {
  const PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", false), rule("SVC - T", "Service", "10", true)});
  const Calculation calc = c.calculate({});
  const Totals& t = calc.totals;
  EXPECT_TRUE(calc.lines.empty());
  EXPECT_EQ(t.rule_totals, (std::vector<Decimal>{Decimal(0), Decimal(0)}));
  EXPECT_TRUE(t.groups.empty());
  EXPECT_TRUE(t.tax_lines.empty());
  for (const Decimal* d : {&t.total_qty, &t.total, &t.net_total, &t.total_taxes, &t.grand_total,
                           &t.rounding_adjustment, &t.rounded_total}) {
    EXPECT_EQ(*d, Decimal(0));
    // The sign is tested apart from the value: a zero total must not report itself as negative.
    EXPECT_FALSE(d->is_negative());
  }
}

// 10.00 / 1.15 = 8.6957 gives a net of 8.70, and the tax is 15 % of that rounded net, 1.305. The
// taxes entry stays unrounded, while tax_amount rounds half to even to 1.30. Rounding half up
// would give 1.31, and net plus tax would no longer meet the 10.00 price.
TEST(DomainPricing, IncludedVatOnOneLine) {
  PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", true)});
  c.disable_rounded_total = false;
  c.smallest_fraction = D("0.05");
  const std::vector<LineInput> lines = {line("1", "10.00")};
  const Calculation calc = c.calculate(lines);
  const LineCalc& l = calc.lines.at(0);
  EXPECT_EQ(l.rate.to_string(), "10.00");
  EXPECT_EQ(l.amount.to_string(), "10.00");
  EXPECT_EQ(l.net_amount.to_string(), "8.70");
  EXPECT_EQ(l.taxes, (std::vector<Decimal>{D("1.305")}));
  EXPECT_EQ(l.tax_amount, D("1.30"));
  EXPECT_EQ(l.tax_rate, Decimal(15));
  const Totals& t = calc.totals;
  EXPECT_EQ(t.rule_totals, (std::vector<Decimal>{D("1.30")}));
  EXPECT_EQ(t.total_taxes, D("1.30"));
  EXPECT_EQ(t.net_total, D("8.70"));
  EXPECT_EQ(t.grand_total, D("10.00"));
  // 10.00 is already a multiple of 0.05, so the coin rounding has nothing to adjust.
  EXPECT_EQ(t.rounded_total, D("10.00"));
  EXPECT_EQ(t.rounding_adjustment, Decimal(0));
  EXPECT_EQ(t.groups, (std::vector<TaxGroup>{{"VAT 15%", Decimal(15), D("8.70"), D("1.30")}}));
  EXPECT_EQ(t.tax_lines, (std::vector<TaxLine>{{"VAT 15%", "VAT - T", 0, Decimal(15), D("8.70"), D("1.30")}}));
  expect_consistent(calc);
}

// Each net is 1.00 / 1.15 = 0.87 and each tax 0.1305. The sum 0.3915 is rounded once to 0.39, and
// 2.61 + 0.39 meets the 3.00 of the prices.
TEST(DomainPricing, IncludedVatOnThreeLinesNeedsNoCorrection) {
  const PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", true)});
  const std::vector<LineInput> lines = {line("1", "1.00"), line("1", "1.00"), line("1", "1.00")};
  const Calculation calc = c.calculate(lines);
  for (const LineCalc& l : calc.lines) EXPECT_EQ(l.net_amount, D("0.87"));
  EXPECT_EQ(calc.totals.rule_totals.at(0), D("0.39"));  // 0.3915
  EXPECT_EQ(calc.totals.net_total, D("2.61"));
  EXPECT_EQ(calc.totals.grand_total, D("3.00"));
  expect_consistent(calc);
}

// Lines of 0.01 with 15 % included: each net amount rounds up to 0.01, so the
// taxes over n lines drift above the line amounts by about 0.0015 per line.
TEST(DomainPricing, IncludedTaxDriftIsCorrectedUpToFiveUnits) {
  struct Case {
    int lines;
    const char* total_taxes;
    const char* grand_total;
  };
  const Case cases[] = {
      {10, "0.02", "0.10"},  // 0.015 -> 0.02; drift 0.02, corrected
      {33, "0.05", "0.33"},  // drift 0.05, corrected
      {36, "0.05", "0.36"},  // 0.054 -> 0.05; drift 0.05, corrected
      {37, "0.06", "0.43"},  // 0.0555 -> 0.06; drift 0.06, kept
      {40, "0.06", "0.46"},
  };
  const PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", true)});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    const std::vector<LineInput> lines(k.lines, line("1", "0.01"));
    const Calculation calc = c.calculate(lines);
    EXPECT_EQ(calc.totals.total, Decimal(k.lines) / Decimal(100));
    // The correction does not touch the taxes. With 10 lines they stay at 0.02 while the grand
    // total goes back to 0.10, the sum of the prices.
    EXPECT_EQ(calc.totals.total_taxes, D(k.total_taxes));
    // Within the window the grand total is the sum of the prices; beyond it net plus tax stands,
    // as in 0.40 + 0.06 = 0.46 for 40 lines.
    EXPECT_EQ(calc.totals.grand_total, D(k.grand_total));
    expect_consistent(calc);
  }
}

// The window counts units of the last place, not a fixed amount: at precision 0 it is five whole
// units. A fixed 0.05 would leave the drift of 4 in the first bill uncorrected.
TEST(DomainPricing, DriftWindowIsFiveUnitsAtPrecisionZero) {
  // Net 1 per line (1 / 1.15 rounds up), tax 0.15 per line.
  const PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", true)}, 0);
  const std::vector<LineInput> thirty(30, line("1", "1"));
  EXPECT_EQ(c.calculate(thirty).totals.grand_total, Decimal(30));  // 30 + 4 (4.5 -> 4) corrected
  const std::vector<LineInput> forty(40, line("1", "1"));
  EXPECT_EQ(c.calculate(forty).totals.grand_total, Decimal(46));  // 40 + 6 kept
}

// Each tax of 0.005 rounds half to even to 0.00, so adding up rounded lines would lose the tax
// altogether. The rule total rounds the unrounded sum 0.015 to 0.02, and the group and the tax
// line must show that same 0.02.
TEST(DomainPricing, AddedTaxRoundedOncePerRuleAndGroupCorrected) {
  const PricingConfig c = config({rule("VAT - T", "VAT 5%", "5", false)});
  const std::vector<LineInput> lines = {line("1", "0.10"), line("1", "0.10"), line("1", "0.10")};
  const Calculation calc = c.calculate(lines);
  for (const LineCalc& l : calc.lines) {
    EXPECT_EQ(l.taxes, (std::vector<Decimal>{D("0.005")}));
    EXPECT_EQ(l.tax_amount, Decimal(0));
  }
  const Totals& t = calc.totals;
  EXPECT_EQ(t.rule_totals, (std::vector<Decimal>{D("0.02")}));
  EXPECT_EQ(t.groups, (std::vector<TaxGroup>{{"VAT 5%", Decimal(5), D("0.30"), D("0.02")}}));
  EXPECT_EQ(t.tax_lines, (std::vector<TaxLine>{{"VAT 5%", "VAT - T", 0, Decimal(5), D("0.30"), D("0.02")}}));
  EXPECT_EQ(t.total, D("0.30"));
  EXPECT_EQ(t.grand_total, D("0.32"));
  expect_consistent(calc);
}

// Only the included rate is taken out of the price: 11.50 / 1.15 = 10.00. The added 10 % is then
// worked out on that net, giving 1.00, and the customer pays 10.00 + 1.50 + 1.00 = 12.50.
TEST(DomainPricing, IncludedAndAddedRulesTogether) {
  const PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", true), rule("SVC - T", "Service 10%", "10", false)});
  const std::vector<LineInput> lines = {line("1", "11.50")};
  const Calculation calc = c.calculate(lines);
  const LineCalc& l = calc.lines.at(0);
  EXPECT_EQ(l.net_amount, D("10.00"));
  EXPECT_EQ(l.taxes, (std::vector<Decimal>{D("1.50"), D("1.00")}));
  EXPECT_EQ(l.tax_amount, D("2.50"));
  EXPECT_EQ(l.tax_rate, Decimal(25));
  const Totals& t = calc.totals;
  EXPECT_EQ(t.grand_total, D("12.50"));
  // Groups gather lines by their combined rate, 15 + 10, under a name taken from the first rule.
  // The tax lines below keep the two rules apart.
  EXPECT_EQ(t.groups, (std::vector<TaxGroup>{{"VAT 25%", Decimal(25), D("10.00"), D("2.50")}}));
  ASSERT_EQ(t.tax_lines.size(), 2u);
  EXPECT_EQ(t.tax_lines[0], (TaxLine{"VAT 15%", "VAT - T", 0, Decimal(15), D("10.00"), D("1.50")}));
  EXPECT_EQ(t.tax_lines[1], (TaxLine{"Service 10%", "SVC - T", 1, Decimal(10), D("10.00"), D("1.00")}));
  expect_consistent(calc);
}

// A negative quantity carries its sign through amount, tax and totals: -2 x 5.00 = -10.00, with
// tax -1.50. The rounded total stays at -11.50 because that is a multiple of 0.05.
TEST(DomainPricing, ReturnLinesGiveNegativeTotals) {
  PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", false)});
  c.disable_rounded_total = false;
  c.smallest_fraction = D("0.05");
  const std::vector<LineInput> lines = {line("-2", "5.00")};
  const Calculation calc = c.calculate(lines);
  EXPECT_EQ(calc.lines[0].amount, D("-10.00"));
  EXPECT_EQ(calc.lines[0].tax_amount, D("-1.50"));
  EXPECT_EQ(calc.totals.total_qty, Decimal(-2));
  EXPECT_EQ(calc.totals.grand_total, D("-11.50"));
  EXPECT_EQ(calc.totals.rounded_total, D("-11.50"));
  expect_consistent(calc);
}

// The adjustment is the rounded total less the grand total. 10.13 is 40.52 coins of 0.25, so it
// goes to 41 coins, 10.25, an adjustment of 0.12. Exact halves go to the even count of coins:
// 10.25 is 102.5 coins of 0.10 and falls to 10.20, while 10.35 is 103.5 and rises to 10.40. A
// smallest fraction of zero means whole units.
TEST(DomainPricing, CashRounding) {
  struct Case {
    const char* grand_total;
    std::uint32_t precision;
    const char* smallest_fraction;
    bool disabled;
    const char* rounded_total;
    const char* adjustment;
  };
  const Case cases[] = {
      {"10.13", 2, "0.25", false, "10.25", "0.12"},
      {"10.125", 3, "0.25", false, "10.000", "-0.125"},  // 40.5 units -> 40
      {"10.25", 2, "0.10", false, "10.20", "-0.05"},
      {"10.35", 2, "0.10", false, "10.40", "0.05"},
      {"10.26", 2, "0.10", false, "10.30", "0.04"},
      {"10.50", 2, "0", false, "10", "-0.50"},  // whole units, half to even
      {"11.50", 2, "0", false, "12", "0.50"},
      {"10.13", 2, "0.25", true, "10.13", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.grand_total);
    // With no rules and a quantity of 1 the grand total is the price itself. The precision varies
    // because 10.125 needs three places to reach the coin rounding unchanged.
    PricingConfig c = config({}, k.precision);
    c.smallest_fraction = D(k.smallest_fraction);
    c.disable_rounded_total = k.disabled;
    const std::vector<LineInput> lines = {line("1", k.grand_total)};
    const Totals t = c.calculate(lines).totals;
    EXPECT_EQ(t.grand_total, D(k.grand_total));
    EXPECT_EQ(t.rounded_total, D(k.rounded_total));
    EXPECT_EQ(t.rounding_adjustment, D(k.adjustment));
  }
}

TEST(DomainPricing, ItemTemplateExemptsALine) {
  PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", false)});
  // The outer key is the template name and the inner key the account of the rule whose rate it
  // replaces. A zero rate does not remove the rule: the exempt line still gets its own group and
  // tax line, with 20.00 taxable and no tax.
  c.item_templates["Exempt"]["VAT - T"] = Decimal(0);
  const std::vector<LineInput> lines = {line("1", "10.00"), line("1", "20.00", "Exempt")};
  const Calculation calc = c.calculate(lines);
  EXPECT_EQ(calc.lines[0].taxes, (std::vector<Decimal>{D("1.50")}));
  EXPECT_EQ(calc.lines[0].tax_rate, Decimal(15));
  EXPECT_EQ(calc.lines[1].taxes, (std::vector<Decimal>{Decimal(0)}));
  EXPECT_EQ(calc.lines[1].tax_rate, Decimal(0));
  const Totals& t = calc.totals;
  EXPECT_EQ(t.groups, (std::vector<TaxGroup>{{"VAT 15%", Decimal(15), D("10.00"), D("1.50")},
                                             {"VAT 0%", Decimal(0), D("20.00"), Decimal(0)}}));
  EXPECT_EQ(t.tax_lines, (std::vector<TaxLine>{{"VAT 15%", "VAT - T", 0, Decimal(15), D("10.00"), D("1.50")},
                                               {"VAT 0%", "VAT - T", 0, Decimal(0), D("20.00"), Decimal(0)}}));
  EXPECT_EQ(t.grand_total, D("31.50"));
  expect_consistent(calc);
}

TEST(DomainPricing, EffectiveRates) {
  PricingConfig c = config({rule("VAT - T", "VAT 15%", "15", false), rule("SVC - T", "Service", "10", false)});
  c.item_templates["Exempt"]["VAT - T"] = Decimal(0);
  // Written as 5.0 but expected as Decimal(5) below: decimals compare by value, whatever their
  // trailing zeros.
  c.item_templates["Reduced"]["VAT - T"] = D("5.0");
  struct Case {
    std::optional<std::string> tmpl;
    std::vector<Decimal> rates;
  };
  const Case cases[] = {
      {std::nullopt, {Decimal(15), Decimal(10)}},
      {"Exempt", {Decimal(0), Decimal(10)}},   // a rule it does not name keeps its rate
      {"Reduced", {Decimal(5), Decimal(10)}},
      {"exempt", {Decimal(15), Decimal(10)}},  // names match exactly
      {"Exempt ", {Decimal(15), Decimal(10)}},
      {"Unknown", {Decimal(15), Decimal(10)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tmpl.value_or("<none>"));
    // The rates come back in rule order. A template name that is not in the config is no error;
    // the line simply keeps the rates of the rules.
    EXPECT_EQ(c.effective_rates(k.tmpl), k.rates);
  }
}

// Groups and tax lines that do not add up to the rule totals take the
// difference on the row with the largest absolute tax, the last of equals.
TEST(DomainPricing, RoundingDifferenceGoesToTheLargestRowLastOfEquals) {
  PricingConfig c = config({rule("VAT - T", "VAT 5%", "5", false)});
  c.item_templates["Half"]["VAT - T"] = D("2.5");
  {
    // Groups 0.20 (5 %) and 0.00 (2.5 %); the rule's 0.215 rounds to 0.22.
    const std::vector<LineInput> lines = {line("1", "4.00"), line("1", "0.20", "Half"),
                                          line("1", "0.20", "Half"), line("1", "0.20", "Half")};
    const Calculation calc = c.calculate(lines);
    ASSERT_EQ(calc.totals.groups.size(), 2u);
    EXPECT_EQ(calc.totals.groups[0].rate, Decimal(5));
    // The 5 % group has 4.00 x 0.05 = 0.20. Each 0.20 line at 2.5 % has 0.005, which rounds to
    // zero, so the groups come to 0.20 against a rule total of 0.22. The missing 0.02 goes to the
    // larger row.
    EXPECT_EQ(calc.totals.groups[0].tax, D("0.22"));
    EXPECT_EQ(calc.totals.groups[1].label, "VAT 2.5%");
    EXPECT_EQ(calc.totals.groups[1].tax, Decimal(0));
    expect_consistent(calc);
  }
  {
    // Every row rounds to zero while the rule's 0.01 does not: the lowest
    // rate takes it, both among the groups and among the tax lines.
    const std::vector<LineInput> lines = {line("1", "0.10"), line("1", "0.10", "Half"), line("1", "0.10", "Half")};
    const Calculation calc = c.calculate(lines);
    // 0.005 + 2 x 0.0025 = 0.01, though none of these taxes reaches a cent when rounded alone.
    EXPECT_EQ(calc.totals.rule_totals.at(0), D("0.01"));
    ASSERT_EQ(calc.totals.groups.size(), 2u);
    EXPECT_EQ(calc.totals.groups[0].tax, Decimal(0));
    EXPECT_EQ(calc.totals.groups[1].tax, D("0.01"));
    ASSERT_EQ(calc.totals.tax_lines.size(), 2u);
    EXPECT_EQ(calc.totals.tax_lines[0].label, "VAT 5%");
    EXPECT_EQ(calc.totals.tax_lines[0].tax, Decimal(0));
    EXPECT_EQ(calc.totals.tax_lines[1].label, "VAT 2.5%");
    EXPECT_EQ(calc.totals.tax_lines[1].taxable, D("0.20"));
    EXPECT_EQ(calc.totals.tax_lines[1].tax, D("0.01"));
    expect_consistent(calc);
  }
}

// The discount is taken off the override if there is one, otherwise off the price. The unit rate
// is rounded before it is multiplied by the quantity: 0.125 becomes 0.12 and two of them cost
// 0.24, not 0.25.
TEST(DomainPricing, UnitRate) {
  struct Case {
    const char* price;
    const char* discount_percent;
    std::optional<const char*> rate_override;
    const char* rate;
    const char* amount;  // of qty 2
  };
  const Case cases[] = {
      {"10.00", "0", std::nullopt, "10.00", "20.00"},
      {"10.00", "10", std::nullopt, "9.00", "18.00"},
      {"10.00", "100", std::nullopt, "0", "0"},
      {"10.00", "25", "8.00", "6.00", "12.00"},  // an override is discounted like the price
      {"10.00", "0", "7.50", "7.50", "15.00"},
      {"0.125", "0", std::nullopt, "0.12", "0.24"},  // half to even
      {"0.135", "0", std::nullopt, "0.14", "0.28"},
      {"9.99", "33.3333", std::nullopt, "6.66", "13.32"},
  };
  const PricingConfig c = config({});
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.price) + " less " + k.discount_percent);
    LineInput l = line("2", k.price);
    l.discount_percent = D(k.discount_percent);
    if (k.rate_override) l.rate_override = D(*k.rate_override);
    const std::vector<LineInput> lines = {l};
    const Calculation calc = c.calculate(lines);
    EXPECT_EQ(calc.lines[0].rate, D(k.rate));
    EXPECT_EQ(calc.lines[0].amount, D(k.amount));
    // Guards the line with 100 % discount, whose zero amount must not count as negative.
    EXPECT_FALSE(calc.lines[0].amount.is_negative());
  }
}

// The discount is what the amount falls short of quantity times price: 2 x 5.00 less 9.00 is 1.00,
// and a return gives the same with a minus sign. An amount beyond the list value, such as 11.00,
// counts as no discount rather than a negative one. 3 x 0.333 = 0.999 against 0.99 gives 0.01 at
// two places.
TEST(DomainPricing, LineDiscount) {
  struct Case {
    const char* qty;
    const char* price;
    const char* amount;
    const char* discount;
  };
  const Case cases[] = {
      {"2", "5.00", "9.00", "1.00"},  {"2", "5.00", "11.00", "0"},   {"-2", "5.00", "-9.00", "-1.00"},
      {"-2", "5.00", "-11.00", "0"},  {"0", "5.00", "0", "0"},       {"3", "0.333", "0.99", "0.01"},
      {"2", "5.00", "10.00", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.qty) + " x " + k.price + " = " + k.amount);
    const Decimal d = line_discount(D(k.qty), D(k.price), D(k.amount), 2);
    EXPECT_EQ(d, D(k.discount));
    EXPECT_FALSE(d.is_zero() && d.is_negative());
  }
}

// Leading words are kept up to the first one that holds a digit or an @, or is a lone hyphen. A
// hyphen inside a word does not stop it, so Sales-Tax stays whole while GST-5 ends the text at
// once. Text that starts with a rate gives an empty result, even when words follow.
TEST(DomainPricing, TaxWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"VAT 15%", "VAT"},
      {"Output VAT @ 15", "Output VAT"},
      {"Sales Tax - North", "Sales Tax"},
      {"15% VAT", ""},
      {"  Value\u00A0Added\t\tTax\u3000 ", "Value Added Tax"},
      {"GST-5 extra", ""},
      {"Sales-Tax", "Sales-Tax"},
      {"City@Tax", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& [text, words] : cases) {
    EXPECT_EQ(tax_words(text), words) << text;
  }
}

// The description 15% holds no words, so the name comes from the account, VAT - X, cut to VAT. A
// rule where neither text gives words is passed over for the next one, and the first rule with a
// usable name wins.
TEST(DomainPricing, TaxName) {
  EXPECT_EQ(tax_name({}), "");
  const std::vector<TaxRule> from_account = {rule("VAT - X", "15%", "15", false)};
  EXPECT_EQ(tax_name(from_account), "VAT");
  const std::vector<TaxRule> second_rule = {rule("10", "5%", "5", false), rule("SVC - X", "Service Charge", "10", false)};
  EXPECT_EQ(tax_name(second_rule), "Service Charge");
  const std::vector<TaxRule> first_wins = {rule("A", "VAT 5%", "5", false), rule("B", "Service", "10", false)};
  EXPECT_EQ(tax_name(first_wins), "VAT");
}

// Trailing zeros of the rate are dropped, so 5.250 shows as 5.25%. The name is trimmed, and a
// blank one leaves the rate alone with no space before it.
TEST(DomainPricing, TaxLabel) {
  EXPECT_EQ(tax_label("VAT", D("15.00")), "VAT 15%");
  EXPECT_EQ(tax_label("", D("7.5")), "7.5%");
  EXPECT_EQ(tax_label("  VAT ", Decimal(0)), "VAT 0%");
  EXPECT_EQ(tax_label(" ", D("5.250")), "5.25%");
}

// At the rule's own rate the trimmed description is used as it stands. At another rate it would
// state the wrong figure, so only its words are kept and the actual rate is added: Output VAT @ 15
// at 5 becomes Output VAT 5%. Without words in the description the account supplies them, and
// without either the label is just the rate.
TEST(DomainPricing, TaxRowLabel) {
  struct Case {
    TaxRule rule;
    const char* rate;
    const char* label;
  };
  const Case cases[] = {
      {rule("VAT - T", "VAT 15%", "15", false), "15.00", "VAT 15%"},
      {rule("VAT - T", "VAT 15%", "15", false), "0", "VAT 0%"},
      {rule("VAT - T", "  Output VAT @ 15  ", "15", false), "15", "Output VAT @ 15"},
      {rule("VAT - T", "Output VAT @ 15", "15", false), "5", "Output VAT 5%"},
      {rule("VAT - ABC", "", "15", false), "15", "VAT 15%"},
      {rule("Sales Tax", "15%", "15", false), "5", "Sales Tax 5%"},
      {rule("", "", "15", false), "15", "15%"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rule.description);
    EXPECT_EQ(tax_row_label(k.rule, D(k.rate)), k.label);
  }
}

}  // namespace
}  // namespace pos_core::domain
