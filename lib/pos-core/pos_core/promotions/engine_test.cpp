/*
 * Table-driven tests that build rules and cart lines in memory, run them through the engine and
 * the text function, and compare names, decimals and texts exactly. The small builders agree with
 * one another: a rule matches item A, a line belongs to group Mains, and the context fixes the
 * date, price list and warehouse that rule conditions are set against. A case therefore changes
 * just the fields it is about. The engine borrows its context and candidates point at rules, so
 * the context stays in a named local until the results have been read.
 */
#include "pos_core/promotions/engine.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace pos_core::promotions {
namespace {

// The text must be a valid decimal, because the parsed result is dereferenced without a check.
Decimal dec(std::string_view s) { return *Decimal::from_text(s); }

// The amount goes only into the field that matches the kind; the other two keep their defaults.
// The item row names no UOM, so the rule matches item A in whatever unit the line is sold.
Rule price_rule(std::string name, RateOrDiscount kind, std::string_view amount, std::int64_t priority = 0) {
  Rule r;
  r.name = std::move(name);
  r.priority = priority;
  r.apply_on = ApplyOn::ItemCode;
  r.items = {{"A", std::nullopt}};
  r.rate_or_discount = kind;
  const Decimal v = dec(amount);
  if (kind == RateOrDiscount::Rate) r.rate = v;
  if (kind == RateOrDiscount::DiscountPercentage) r.discount_percentage = v;
  if (kind == RateOrDiscount::DiscountAmount) r.discount_amount = v;
  return r;
}

// The factor table is the same for every line, but the conversion factor comes from the argument.
// A Box line has to pass "12" itself to agree with the table; the default "1" fits Nos.
CartLine line(std::string code, std::string_view qty, std::string_view rate, std::string uom = "Nos",
              std::string_view factor = "1") {
  CartLine l;
  l.item_code = std::move(code);
  l.uom = std::move(uom);
  l.item_group = "Mains";
  l.brand = "Acme";
  l.uom_factors = {{"Nos", Decimal(1)}, {"Box", Decimal(12)}};
  l.conversion_factor = dec(factor);
  l.qty = dec(qty);
  l.rate = dec(rate);
  return l;
}

// Rules keep the order given, which several cases use to show that the result does not depend on
// load order. Customer and customer group stay unset, and the group tree stays empty, so a group
// rule matches a line only through the line's own group.
LoadedPromotions context(std::vector<Rule> rules) {
  LoadedPromotions p;
  p.currency = types::CurrencyView::code_only("SAR", 2);
  p.date = "2026-03-10";
  p.price_list = "Standard Selling";
  p.warehouse = "Stores";
  p.rules = std::move(rules);
  return p;
}

std::vector<std::string> names(const std::vector<Candidate>& cs) {
  std::vector<std::string> out;
  for (const Candidate& c : cs) out.push_back(c.rule->name);
  return out;
}

TEST(PromotionEngine, AppliesRulesToCartLines) {
  using V = std::vector<std::string>;
  using RD = RateOrDiscount;
  struct Case {
    const char* what;
    // A factory instead of a list, so a case can adjust its rules in place. The lambdas capture by
    // reference, so whatever they use, such as group_rule, must be declared before the table and
    // live as long as it.
    std::function<std::vector<Rule>()> rules;
    std::vector<CartLine> lines;
    std::size_t index;
    V want;
  };
  // Clears the item row left by price_rule, so the rule can match only through the line's group.
  // Its 1 percent is lower than any percentage it competes with here, so it cannot win on value.
  auto group_rule = [](std::string name, std::int64_t priority) {
    Rule r = price_rule(std::move(name), RD::DiscountPercentage, "1", priority);
    r.apply_on = ApplyOn::ItemGroup;
    r.items.clear();
    r.item_groups = {"Mains"};
    return r;
  };
  const std::vector<Case> cases = {
      {"priority 0, one exclusive: later levels unread, the higher value wins",
       [&] {
         Rule a = price_rule("P5", RD::DiscountPercentage, "5");
         Rule b = price_rule("P10", RD::DiscountPercentage, "10");
         // One rule that allows several is not enough. P5 does not, so a single winner is picked
         // and 10 percent beats 5.
         b.apply_multiple_pricing_rules = true;
         return std::vector<Rule>{a, b, group_rule("G", 0)};
       },
       {line("A", "1", "10")}, 0, {"P10"}},
      {"priority 2 and 0: all levels gathered, the priority-2 rule kept",
       [&] {
         // Priority is settled before value: 2 outranks 0, so 5 percent wins over 10.
         Rule a = price_rule("P5", RD::DiscountPercentage, "5", 2);
         Rule b = price_rule("P10", RD::DiscountPercentage, "10");
         return std::vector<Rule>{a, b, group_rule("G", 0)};
       },
       {line("A", "1", "10")}, 0, {"P5"}},
      {"the priority-2 rule fails its bound: the priority-0 one wins",
       [&] {
         Rule a = price_rule("P5", RD::DiscountPercentage, "5", 2);
         // Bounds come before priority. A quantity of 1 is below 3, so P5 drops out and no longer
         // shadows P10.
         a.min_qty = Decimal(3);
         Rule b = price_rule("P10", RD::DiscountPercentage, "10");
         return std::vector<Rule>{a, b};
       },
       {line("A", "1", "10")}, 0, {"P10"}},
      {"all allow several: each alone, priority 0 and 1 first in candidate order",
       [&] {
         // Y3 is removed by its own minimum of 50 without affecting the others. In the expected
         // order, priorities 0 and 1 share the front and keep their candidate order there, which
         // puts Z1 ahead of X0, and W2 with priority 2 follows.
         std::vector<Rule> rs = {price_rule("X0", RD::DiscountAmount, "1", 0), price_rule("Y3", RD::DiscountAmount, "1", 3),
                                 price_rule("Z1", RD::DiscountAmount, "1", 1), price_rule("W2", RD::DiscountAmount, "1", 2)};
         rs[1].min_qty = Decimal(50);
         for (Rule& r : rs) r.apply_multiple_pricing_rules = true;
         return rs;
       },
       {line("A", "1", "10")}, 0, {"Z1", "X0", "W2"}},
      {"an item row in Box with min_qty 2: 2 Box pass",
       [&] {
         Rule r = price_rule("BOX", RD::Rate, "100");
         // The row names Box, so the minimum of 2 is met by a line of exactly 2 Box.
         r.items = {{"A", "Box"}};
         r.min_qty = Decimal(2);
         return std::vector<Rule>{r};
       },
       {line("A", "2", "120", "Box", "12")}, 0, {"BOX"}},
      {"the same rule does not match 20 single units",
       [&] {
         Rule r = price_rule("BOX", RD::Rate, "100");
         // A row that names a UOM matches only lines sold in that UOM. The 20 singles are above
         // the minimum and more than a box of 12, yet the rule is not even a candidate.
         r.items = {{"A", "Box"}};
         r.min_qty = Decimal(2);
         return std::vector<Rule>{r};
       },
       {line("A", "20", "10")}, 0, {}},
      {"cumulative on a group: 3 and 4 reach 5",
       [&] {
         Rule r = group_rule("G", 0);
         // The second line has only 4, short of 5. Both lines are in Mains, so their quantities
         // add up to 7 and the rule applies.
         r.is_cumulative = true;
         r.min_qty = Decimal(5);
         return std::vector<Rule>{r};
       },
       {line("A", "3", "10"), line("B", "4", "10")}, 1, {"G"}},
      {"mixed conditions over A and B reach 5",
       [&] {
         Rule r = price_rule("MIX", RD::DiscountAmount, "1");
         r.items = {{"A", std::nullopt}, {"B", std::nullopt}};
         // Quantities of the rule's items are pooled: 2 of A and 3 of B make exactly 5, which also
         // shows that the minimum is inclusive.
         r.mixed_conditions = true;
         r.min_qty = Decimal(5);
         return std::vector<Rule>{r};
       },
       {line("A", "2", "10"), line("B", "3", "10")}, 0, {"MIX"}},
      {"without mixed conditions neither line does",
       [&] {
         Rule r = price_rule("MIX", RD::DiscountAmount, "1");
         r.items = {{"A", std::nullopt}, {"B", std::nullopt}};
         // The line asked about has 3 of its own, and without pooling that stays below 5.
         r.min_qty = Decimal(5);
         return std::vector<Rule>{r};
       },
       {line("A", "2", "10"), line("B", "3", "10")}, 1, {}},
      {"percentages of equal priority: the one on the sale's list wins",
       [&] {
         Rule a = price_rule("LISTED", RD::DiscountPercentage, "5");
         // This is the list named in the context. Among percentages of equal priority, naming it
         // decides before value does, so 5 percent beats 20.
         a.for_price_list = "Standard Selling";
         return std::vector<Rule>{a, price_rule("BIGGER", RD::DiscountPercentage, "20")};
       },
       {line("A", "1", "10")}, 0, {"LISTED"}},
      {"both allow several: both apply",
       [&] {
         Rule a = price_rule("LISTED", RD::DiscountPercentage, "5");
         a.for_price_list = "Standard Selling";
         a.apply_multiple_pricing_rules = true;
         Rule b = price_rule("BIGGER", RD::DiscountPercentage, "20");
         b.apply_multiple_pricing_rules = true;
         // BIGGER is loaded first and also sorts first by name, yet LISTED is expected ahead of
         // it: the rule that names the sale's price list comes first among the candidates.
         return std::vector<Rule>{b, a};
       },
       {line("A", "1", "10")}, 0, {"LISTED", "BIGGER"}},
      {"equal values: the first name in byte order",
       [&] { return std::vector<Rule>{price_rule("b", RD::DiscountAmount, "1"), price_rule("B", RD::DiscountAmount, "1")}; },
       {line("A", "1", "10")}, 0, {"B"}},
      {"valid_upto with a time covers that date",
       [&] {
         Rule r = price_rule("D", RD::DiscountAmount, "1");
         // The context's date has no time part, so the last day must count in full.
         r.valid_upto = "2026-03-10 23:59:59";
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {"D"}},
      {"and not the next day",
       [&] {
         Rule r = price_rule("D", RD::DiscountAmount, "1");
         // One day before the context's date; the late time does not carry the rule into the next
         // day.
         r.valid_upto = "2026-03-09 23:59:59";
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {}},
      {"All Customer Groups applies without a customer",
       [&] {
         Rule r = price_rule("ACG", RD::DiscountAmount, "1");
         // The context has neither a customer nor a group, and a rule for this group must still
         // apply.
         r.customer_group = "All Customer Groups";
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {"ACG"}},
      {"a territory condition is never applicable",
       [&] {
         Rule r = price_rule("T", RD::DiscountAmount, "1");
         // The context holds no territory to compare with, so the rule is left out instead of
         // applying to everyone.
         r.applicable_for = "Territory";
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {}},
      {"a Price rule without kind is never a candidate",
       [&] {
         Rule r = price_rule("NK", RD::DiscountAmount, "1");
         // The discount amount of 1 is still set, so the missing kind alone keeps the rule out.
         r.rate_or_discount.reset();
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {}},
      {"a Rate rule of 0 is chosen when alone",
       [&] { return std::vector<Rule>{price_rule("R0", RD::Rate, "0")}; }, {line("A", "1", "10")}, 0, {"R0"}},
      {"another warehouse", [&] {
         Rule r = price_rule("W", RD::DiscountAmount, "1");
         r.warehouse = "Elsewhere";
         return std::vector<Rule>{r};
       },
       {line("A", "1", "10")}, 0, {}},
  };
  for (const Case& c : cases) {
    const LoadedPromotions loaded = context(c.rules());
    const Engine engine(loaded);
    EXPECT_EQ(names(engine.applied(c.index, c.lines)), c.want) << c.what;
  }
}

TEST(PromotionEngine, ValuesAndRatePrices) {
  Rule gift;
  gift.name = "GIFT";
  gift.price_or_product_discount = PriceOrProduct::Product;
  gift.same_item = true;
  gift.free_qty = Decimal(1);
  const LoadedPromotions loaded = context({gift});
  const Engine engine(loaded);
  const CartLine box = line("A", "1", "120", "Box", "12");
  // The free unit is a single, not a box: 120 per Box divided by 12 gives a value of 10.
  EXPECT_EQ(engine.value(Candidate{std::nullopt, &gift}, box), Decimal(10));
  Rule rate = price_rule("R", RateOrDiscount::Rate, "8");
  // Without a matched UOM the rate is per single unit, so a Box costs 8 x 12 = 96. When the row
  // named Box, as in the next check, the rate is already per Box and stays 8.
  EXPECT_EQ(Engine::rate_rule_base(Candidate{std::nullopt, &rate}, box), Decimal(96));
  EXPECT_EQ(Engine::rate_rule_base(Candidate{std::string("Box"), &rate}, box), Decimal(8));
}

TEST(PromotionEngine, ChoosesOneTransactionRule) {
  auto txn = [](std::string name, RateOrDiscount kind, std::string_view amount, std::int64_t priority = 0) {
    Rule r = price_rule(std::move(name), kind, amount, priority);
    r.apply_on = ApplyOn::Transaction;
    // A transaction rule is matched against the sale's totals, so the item row from price_rule is
    // dropped.
    r.items.clear();
    return r;
  };
  struct Case {
    const char* what;
    std::vector<Rule> rules;
    std::string_view amount;
    std::optional<std::string> winner;
    std::string_view discount;
  };
  Rule capped = txn("HUGE", RateOrDiscount::DiscountPercentage, "150");
  Rule bounded = txn("MAX", RateOrDiscount::DiscountAmount, "5");
  // The maximum is inclusive: a total of 100 still qualifies and 100.01 does not.
  bounded.max_amt = Decimal(100);
  Rule rate = txn("RATE", RateOrDiscount::Rate, "5");
  // On a total of 100, 10 percent is worth 10 and loses to 15 off, unless its priority is higher.
  // The expected discount is in the winner's own terms: a percentage for PCT and HUGE, a sum of
  // money for AMT and MAX.
  const std::vector<Case> cases = {
      {"15 off beats 10 percent of 100", {txn("PCT", RateOrDiscount::DiscountPercentage, "10"), txn("AMT", RateOrDiscount::DiscountAmount, "15")}, "100", "AMT", "15"},
      {"priority wins over value", {txn("PCT", RateOrDiscount::DiscountPercentage, "10", 1), txn("AMT", RateOrDiscount::DiscountAmount, "15")}, "100", "PCT", "10"},
      {"a percentage above 100 is capped", {capped}, "100", "HUGE", "100"},
      {"exactly the maximum amount", {bounded}, "100", "MAX", "5"},
      {"one unit above it", {bounded}, "100.01", std::nullopt, ""},
      {"a Rate rule never applies to a sale", {rate}, "100", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const LoadedPromotions loaded = context(c.rules);
    const auto out = Engine(loaded).evaluate_transaction(Decimal(3), dec(c.amount));
    ASSERT_EQ(out.has_value(), c.winner.has_value()) << c.what;
    // A case without a winner has no discount to parse, so the loop moves on before calling dec.
    if (!out) continue;
    EXPECT_EQ(out->rule, *c.winner) << c.what;
    EXPECT_EQ(out->discount, dec(c.discount)) << c.what;
  }

  // Being a Product rule, it is not excluded by its Rate kind as the Price rule above is.
  Rule gift = txn("GIFT", RateOrDiscount::Rate, "0");
  gift.price_or_product_discount = PriceOrProduct::Product;
  gift.free_item = "CAKE";
  // A negative price for the free item counts as 0, so the text says "free". The free quantity is
  // left unset and counts as 1.
  gift.free_item_rate = Decimal(-2);
  const LoadedPromotions loaded = context({gift});
  const auto out = Engine(loaded).evaluate_transaction(Decimal(1), Decimal(1));
  ASSERT_TRUE(out && out->free_item);
  EXPECT_EQ(*out->free_item, (FreeItem{std::nullopt, "GIFT", "CAKE", std::nullopt, Decimal(1), Decimal(0)}));
  EXPECT_EQ(out->promotion.description, "Get 1 CAKE free");
}

TEST(PromotionTexts, DescribeEachKind) {
  types::CurrencyView sar = types::CurrencyView::code_only("SAR", 2);
  sar.number_format = "#,###.##";
  auto product = [](std::string name) {
    Rule r;
    r.name = std::move(name);
    r.price_or_product_discount = PriceOrProduct::Product;
    return r;
  };
  Rule same = product("SAME");
  same.same_item = true;
  // With same_item set, the text leaves out the item's name even though one is stored.
  same.free_item = "A";
  same.min_qty = Decimal(2);
  same.free_qty = Decimal(1);
  Rule every3 = product("EVERY3");
  every3.is_recursive = true;
  // No minimum is set here; the "Buy 3" in the text comes from the recursion step.
  every3.recurse_for = Decimal(3);
  every3.free_item = "B";
  every3.free_item_rate = Decimal(5);
  Rule txn = price_rule("TXN", RateOrDiscount::DiscountPercentage, "10");
  txn.apply_on = ApplyOn::Transaction;
  Rule each = price_rule("EACH", RateOrDiscount::DiscountAmount, "5");
  Rule special = price_rule("SPECIAL", RateOrDiscount::Rate, "7.5");
  Rule none = price_rule("NONE", RateOrDiscount::Rate, "1");
  none.rate_or_discount.reset();
  Rule zero_min = product("ZERO");
  // With neither a minimum nor a recursion step, the "Buy" part is dropped and the text starts at
  // "Get".
  zero_min.free_item = "C";
  // The copy keeps the name EACH, so the case shows that the title changes while the reported rule
  // name does not.
  Rule titled = each;
  titled.title = "Spring";
  Rule schemed = each;
  schemed.promotional_scheme = "Scheme";
  struct Case {
    Rule rule;
    std::string title;
    std::string description;
  };
  const std::vector<Case> cases = {
      {same, "SAME", "Buy 2 get 1 free"},
      {every3, "EVERY3", "Buy 3 get 1 B at SAR 5.00"},
      {txn, "TXN", "10% off the bill"},
      {each, "EACH", "SAR 5.00 off each"},
      {special, "SPECIAL", "Special price SAR 7.50"},
      {none, "NONE", ""},
      {zero_min, "ZERO", "Get 1 C free"},
      {titled, "Spring", "SAR 5.00 off each"},
      {schemed, "Scheme", "SAR 5.00 off each"},
  };
  for (const Case& c : cases) {
    const types::AppliedPromotion p = describe(c.rule, sar);
    EXPECT_EQ(p.rule, c.rule.name);
    EXPECT_EQ(p.title, c.title) << c.rule.name;
    EXPECT_EQ(p.description, c.description) << c.rule.name;
  }
}

}  // namespace
}  // namespace pos_core::promotions
