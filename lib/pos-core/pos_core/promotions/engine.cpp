/*
 * Decides which promotions a cart line or a whole bill gets, and words them for display. The
 * constructor drops rules that cannot apply to this customer, date, price list or warehouse and
 * indexes the rest by item code, brand or item group. For a line, applied gathers candidates level
 * by level and either stacks them or lets choose pick one by limits, priority and value. Rules on
 * the whole transaction stay out of the index; evaluate_transaction scans them itself and grants
 * at most one. The index holds pointers into the loaded rules, so that list must not change while
 * the engine is in use.
 */
#include "pos_core/promotions/engine.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::promotions {

namespace {

constexpr std::string_view kAllCustomerGroups = "All Customer Groups";

// The date part of a stored bound: its first 10 bytes when a character
// starts at the 11th, else the whole text.
std::string_view date_part(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so a cut before one would split it.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return text.substr(0, 10);
  return text;
}

template <class C, class T>
bool contains(const C& c, const T& v) {
  return std::find(c.begin(), c.end(), v) != c.end();
}

// A quantity that is zero or negative counts as 1, so a rule with no free quantity set still gives
// one piece.
Decimal positive_or_one(const Decimal& d) { return d.is_positive() ? d : Decimal(1); }

bool has_kind(const Rule& r, RateOrDiscount kind) { return r.rate_or_discount && *r.rate_or_discount == kind; }

Decimal stock_qty(const CartLine& line) { return line.qty * line.conversion_factor; }
Decimal amount_of(const CartLine& line) { return line.rate * line.qty; }

}  // namespace

// Tests what does not depend on the cart: the switch, the customer, the dates, and whether the
// rule has anything to give. Both the line index and evaluate_transaction rely on it.
bool Engine::applicable(const Rule& rule) const {
  if (rule.disabled) return false;
  if (rule.applicable_for) {
    const std::string_view f = text::trim(*rule.applicable_for);
    // Blank text counts as not set. Any other kind of party drops the rule, as only the customer
    // and the customer group are compared below.
    if (!f.empty() && f != "Customer" && f != "Customer Group") return false;
  }
  // A rule for one customer needs a match, so a sale without a customer does not get it.
  if (rule.customer && (!loaded_.customer || *loaded_.customer != *rule.customer)) return false;
  if (rule.customer_group && *rule.customer_group != kAllCustomerGroups &&
      (!loaded_.customer_group || *loaded_.customer_group != *rule.customer_group))
    return false;
  const std::string_view date = loaded_.date;
  // Dates are compared as text, which is right while both sides are written year first with fixed
  // widths. Both bounds are inclusive. Without the cut, "2026-01-05 00:00:00" would sort after
  // "2026-01-05" and the rule would miss its first day.
  if (rule.valid_from && date_part(*rule.valid_from) > date) return false;
  if (rule.valid_upto && date_part(*rule.valid_upto) < date) return false;
  return rule.is_product() || rule.rate_or_discount.has_value();
}

Engine::Engine(const LoadedPromotions& loaded) : loaded_(loaded) {
  for (const Rule& rule : loaded_.rules) {
    if (rule.apply_on == ApplyOn::Transaction || !applicable(rule)) continue;
    if (rule.for_price_list && *rule.for_price_list != loaded_.price_list) continue;
    if (rule.warehouse && *rule.warehouse != loaded_.warehouse) continue;
    if (rule.apply_on == ApplyOn::ItemCode) {
      for (const RuleItem& row : rule.items) {
        std::vector<const Rule*>& named = by_item_code_[row.item_code];
        // A rule may name one item in several rows, say one per UOM, but must be listed once or it
        // could be applied twice. Looking at the last entry is enough, because all rows of a rule
        // are handled before the next rule.
        if (named.empty() || named.back() != &rule) named.push_back(&rule);
      }
    } else if (rule.apply_on == ApplyOn::Brand) {
      for (const std::string& brand : rule.brands) {
        std::vector<const Rule*>& named = by_brand_[brand];
        if (named.empty() || named.back() != &rule) named.push_back(&rule);
      }
    } else {
      // These cannot be keyed by the group they name, since a rule on a parent group also covers
      // the groups below it; group_rules works that out per item group.
      group_level_.push_back(&rule);
    }
  }
}

// The first call for a group tests each group-level rule against the group and its ancestors and
// stores the result, even an empty one; later lines of that group only look it up. This const
// method writes the cache without taking a lock.
const std::vector<const Rule*>& Engine::group_rules(const std::string& item_group) const {
  if (const auto known = by_item_group_.find(item_group); known != by_item_group_.end()) return known->second;
  const std::vector<std::string> ancestors = loaded_.groups.ancestors_or_self(item_group);
  std::vector<const Rule*> matched;
  for (const Rule* rule : group_level_)
    if (std::any_of(rule->item_groups.begin(), rule->item_groups.end(),
                    [&](const std::string& g) { return contains(ancestors, g); }))
      matched.push_back(rule);
  return by_item_group_.emplace(item_group, std::move(matched)).first->second;
}

// Returns the rules of one level that name the line, before any quantity or amount limit is
// tested; choose does that.
std::vector<Candidate> Engine::candidates(const CartLine& line, Level level) const {
  static const std::vector<const Rule*> kNone;
  // Only the rules that name this item, its group (or a group above it) or
  // its brand can match it; they come in their loaded order.
  const std::vector<const Rule*>* rules = &kNone;
  switch (level) {
    case Level::ItemCode:
      if (const auto named = by_item_code_.find(line.item_code); named != by_item_code_.end()) rules = &named->second;
      break;
    case Level::ItemGroup:
      if (line.item_group) rules = &group_rules(*line.item_group);
      break;
    case Level::Brand:
      if (line.brand)
        if (const auto named = by_brand_.find(*line.brand); named != by_brand_.end()) rules = &named->second;
      break;
  }
  std::vector<Candidate> out;
  for (const Rule* rule : *rules) {
    Candidate c{std::nullopt, rule};
    if (level == Level::ItemCode) {
      bool matched = false;
      for (const RuleItem& row : rule->items) {
        if (row.item_code != line.item_code) continue;
        // A row without a UOM matches the item in whatever unit it is sold.
        if (row.uom && *row.uom != line.uom) continue;
        // The first matching row decides whether the match is in a UOM.
        matched = true;
        // Row order matters: with rows "A, no UOM" and "A, Box", a line of A in Box stops at the
        // first. Its uom stays empty, so the limits count in stock units and a special rate is per
        // stock unit.
        if (row.uom) c.uom = line.uom;
        break;
      }
      if (!matched) continue;
    }
    out.push_back(c);
  }
  // Highest priority first, and on a tie the later name first. The front entry matters: choose
  // takes its basis from that rule, and applied reads its priority to decide whether to search
  // further.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    if (a.rule->priority != b.rule->priority) return a.rule->priority > b.rule->priority;
    return a.rule->name > b.rule->name;
  });
  return out;
}

// Tells whether another cart line counts towards a rule with mixed conditions. The UOM of an item
// row is ignored here, unlike in candidates, because choose adds up stock quantities.
bool Engine::meets_item_condition(const Rule& rule, const CartLine& line) const {
  switch (rule.apply_on) {
    case ApplyOn::ItemCode:
      return std::any_of(rule.items.begin(), rule.items.end(),
                         [&](const RuleItem& row) { return row.item_code == line.item_code; });
    case ApplyOn::ItemGroup: {
      if (!line.item_group) return false;
      const auto ancestors = loaded_.groups.ancestors_or_self(*line.item_group);
      return std::any_of(rule.item_groups.begin(), rule.item_groups.end(),
                         [&](const std::string& g) { return contains(ancestors, g); });
    }
    case ApplyOn::Brand:
      return line.brand && contains(rule.brands, *line.brand);
    case ApplyOn::Transaction:
      return false;
  }
  return false;
}

// Compares two lines with each other, not with the rule. For a rule on a parent group, lines in
// two different child groups are therefore not summed, while meets_item_condition would count
// both.
bool Engine::same_scope(const Rule& rule, const CartLine& a, const CartLine& b) const {
  switch (rule.apply_on) {
    case ApplyOn::ItemCode: return a.item_code == b.item_code;
    case ApplyOn::ItemGroup: return a.item_group == b.item_group;
    case ApplyOn::Brand: return a.brand == b.brand;
    case ApplyOn::Transaction: return &a == &b;
  }
  return false;
}

// Picks at most one candidate: first the limits, then the priority, then a preference for the
// current price list, then the greatest value to the customer. One basis, set by the front rule's
// flags, is used to test every candidate, so the order of the list matters. The index must lie
// within lines.
std::optional<Candidate> Engine::choose(std::vector<Candidate> list, std::size_t index,
                                        std::span<const CartLine> lines) const {
  if (list.empty()) return std::nullopt;
  const CartLine& line = lines[index];
  const Rule& first = *list.front().rule;
  Decimal basis_qty = stock_qty(line);
  Decimal basis_amt = amount_of(line);
  if (first.mixed_conditions) {
    Decimal q, a;
    for (const CartLine& other : lines)
      if (meets_item_condition(first, other)) {
        q += stock_qty(other);
        a += amount_of(other);
      }
    // A sum of zero, for example lines of +2 and -2, leaves the line's own figures in place.
    if (!q.is_zero()) {
      basis_qty = q;
      basis_amt = a;
    }
  } else if (first.is_cumulative) {
    Decimal q, a;
    for (const CartLine& other : lines)
      if (same_scope(first, line, other)) {
        q += stock_qty(other);
        a += amount_of(other);
      }
    basis_qty = q;
    basis_amt = a;
  }

  std::vector<Candidate> passed;
  for (const Candidate& c : list) {
    const Rule& r = *c.rule;
    Decimal factor(1);
    // Limits of a row with a UOM count in that unit: min_qty 2 for a box of 12 is compared as 24
    // stock units. If the line has no factor for the unit, 1 is used.
    if (c.uom) {
      auto f = line.uom_factors.find(*c.uom);
      if (f != line.uom_factors.end()) factor = f->second;
    }
    if (basis_qty < r.min_qty * factor) continue;
    // A maximum of zero means no upper limit. Reaching a limit exactly still passes.
    if (!r.max_qty.is_zero() && basis_qty > r.max_qty * factor) continue;
    if (basis_amt < r.min_amt) continue;
    if (!r.max_amt.is_zero() && basis_amt > r.max_amt) continue;
    passed.push_back(c);
  }
  if (passed.empty()) return std::nullopt;
  std::int64_t top = passed.front().rule->priority;
  for (const Candidate& c : passed) top = std::max(top, c.rule->priority);
  // Only a priority of 1 or more shuts out the others. Priorities 2, 2, 1 leave two candidates; 0
  // and -1 leave both, to be settled by value.
  if (top >= 1) std::erase_if(passed, [top](const Candidate& c) { return c.rule->priority != top; });
  // When only percentage rules are left, those set for the current price list beat the general
  // ones, even if a general one is worth more.
  if (passed.size() >= 2 && std::all_of(passed.begin(), passed.end(), [](const Candidate& c) {
        return !c.rule->is_product() && has_kind(*c.rule, RateOrDiscount::DiscountPercentage);
      })) {
    auto on_list = [&](const Candidate& c) {
      return c.rule->for_price_list && *c.rule->for_price_list == loaded_.price_list;
    };
    if (std::any_of(passed.begin(), passed.end(), on_list))
      std::erase_if(passed, [&](const Candidate& c) { return !on_list(c); });
  }
  if (passed.size() >= 2) {
    std::vector<std::pair<Decimal, Candidate>> valued;
    for (const Candidate& c : passed) valued.emplace_back(value(c, line), c);
    // Greatest value first; on a tie the earlier name wins, so the result does not depend on the
    // order in which the rules were loaded.
    std::stable_sort(valued.begin(), valued.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second.rule->name < b.second.rule->name;
    });
    return valued.front().second;
  }
  return passed.front();
}

Decimal Engine::free_price(const Rule& rule) const {
  auto it = loaded_.free_prices.find(rule.name);
  return it == loaded_.free_prices.end() ? Decimal() : it->second;
}

// The money a candidate saves on this line, used by choose for ranking. On 3 pieces at 50, a
// special rate of 40 saves 30, while 10% or 5 off each saves 15. A free item counts once, however
// often the line reaches the threshold.
Decimal Engine::value(const Candidate& c, const CartLine& line) const {
  const Rule& r = *c.rule;
  if (r.is_product()) {
    Decimal price;
    // The same item given without its own UOM is valued per stock unit: a box at 120 with factor
    // 12 makes the free piece worth 10. The zero test prevents a division by zero.
    if (r.same_item && !r.free_item_uom)
      price = line.conversion_factor.is_zero() ? Decimal() : line.rate / line.conversion_factor;
    else
      price = free_price(r);
    // If the customer would pay more for the free item than its price, the gift is worth 0, not a
    // negative sum.
    return std::max(price - r.free_item_rate, Decimal()) * positive_or_one(r.free_qty);
  }
  if (!r.rate_or_discount) return Decimal();
  switch (*r.rate_or_discount) {
    case RateOrDiscount::Rate:
      if (!r.rate.is_positive()) return Decimal();
      return std::max(line.rate - rate_rule_base(c, line), Decimal()) * line.qty;
    case RateOrDiscount::DiscountPercentage:
      return line.rate * r.discount_percentage / Decimal(100) * line.qty;
    case RateOrDiscount::DiscountAmount:
      return r.discount_amount * line.qty;
  }
  return Decimal();
}

// The special rate per unit of the line. A rate set for the line's UOM stands as it is; otherwise
// it is per stock unit, so 10 becomes 120 for a box of 12.
Decimal Engine::rate_rule_base(const Candidate& c, const CartLine& line) {
  if (c.uom && *c.uom == line.uom) return c.rule->rate;
  return c.rule->rate * line.conversion_factor;
}

// Returns the rules in effect for one line: all that pass if every gathered rule allows stacking,
// otherwise the single winner of choose, or nothing.
std::vector<Candidate> Engine::applied(std::size_t index, std::span<const CartLine> lines) const {
  const CartLine& line = lines[index];
  std::vector<Candidate> list;
  for (Level level : {Level::ItemCode, Level::ItemGroup, Level::Brand}) {
    auto more = candidates(line, level);
    list.insert(list.end(), more.begin(), more.end());
    // Item rules come before group rules and those before brand rules. The search ends once the
    // front rule has no positive priority and some rule does not stack, so a group rule of
    // priority 5 is then not looked at. With a front priority of 1 it would be gathered and could
    // win. The stop comes before any limit is tested.
    if (!list.empty() && list.front().rule->priority <= 0 &&
        std::any_of(list.begin(), list.end(), [](const Candidate& c) { return !c.rule->apply_multiple_pricing_rules; }))
      break;
  }
  if (list.empty()) return {};
  if (std::all_of(list.begin(), list.end(), [](const Candidate& c) { return c.rule->apply_multiple_pricing_rules; })) {
    std::vector<Candidate> out;
    // Each rule is judged in a list of its own, so its own flags set the basis and another rule's
    // priority cannot push it out.
    for (const Candidate& c : list)
      if (choose({c}, index, lines)) out.push_back(c);
    // Lowest priority first, the reverse of candidates, with anything below 1 counted as 1.
    // Priorities 3, 0, 1 become 0, 1, 3; equal ones keep the order in which they were gathered.
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
      return std::max<std::int64_t>(a.rule->priority, 1) < std::max<std::int64_t>(b.rule->priority, 1);
    });
    return out;
  }
  if (auto winner = choose(std::move(list), index, lines)) return {*winner};
  return {};
}

// Finds the one promotion for the whole bill from totals the caller has added up. It follows the
// same steps as choose: limits, top priority, then greatest worth with the earlier name on a tie.
// No fitting rule gives nullopt.
std::optional<TransactionOutcome> Engine::evaluate_transaction(const Decimal& total_qty,
                                                               const Decimal& total_amount) const {
  std::vector<const Rule*> kept;
  for (const Rule& r : loaded_.rules) {
    if (r.apply_on != ApplyOn::Transaction || !applicable(r)) continue;
    if (total_qty < r.min_qty || (!r.max_qty.is_zero() && total_qty > r.max_qty)) continue;
    if (total_amount < r.min_amt || (!r.max_amt.is_zero() && total_amount > r.max_amt)) continue;
    if (r.is_product()) {
      // The outcome below dereferences free_item, so a rule without one must not get that far.
      if (!r.free_item) continue;
    } else if (!(has_kind(r, RateOrDiscount::DiscountPercentage) && r.discount_percentage.is_positive()) &&
               !(has_kind(r, RateOrDiscount::DiscountAmount) && r.discount_amount.is_positive())) {
      // Drops special rates, which have no meaning for a bill, and discounts that are not
      // positive. Every kept price rule is now a percentage or an amount, which the plain else
      // branches below rely on.
      continue;
    }
    kept.push_back(&r);
  }
  if (kept.empty()) return std::nullopt;
  std::int64_t top = kept.front()->priority;
  for (const Rule* r : kept) top = std::max(top, r->priority);
  if (top > 0) std::erase_if(kept, [top](const Rule* r) { return r->priority != top; });
  // Capped at 100 for both ranking and granting, so a percentage rule cannot take off more than
  // the total.
  auto pct_of = [](const Rule& r) { return std::min(r.discount_percentage, Decimal(100)); };
  if (kept.size() >= 2) {
    // On a total of 200, 10% is worth 20 and beats a fixed 15 off.
    auto worth = [&](const Rule& r) {
      if (r.is_product()) return std::max(free_price(r) - r.free_item_rate, Decimal()) * positive_or_one(r.free_qty);
      if (has_kind(r, RateOrDiscount::DiscountPercentage)) return total_amount * pct_of(r) / Decimal(100);
      return r.discount_amount;
    };
    std::vector<std::pair<Decimal, const Rule*>> valued;
    for (const Rule* r : kept) valued.emplace_back(worth(*r), r);
    std::stable_sort(valued.begin(), valued.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second->name < b.second->name;
    });
    kept = {valued.front().second};
  }
  const Rule& r = *kept.front();
  TransactionOutcome out;
  out.rule = r.name;
  out.promotion = promotions::describe(r, loaded_.currency);
  if (r.is_product()) {
    out.free_item = FreeItem{std::nullopt, r.name, *r.free_item, r.free_item_uom, positive_or_one(r.free_qty),
                             std::max(r.free_item_rate, Decimal())};
  } else if (has_kind(r, RateOrDiscount::DiscountPercentage)) {
    out.discount_kind = TransactionOutcome::DiscountKind::Percentage;
    out.discount = pct_of(r);
  } else {
    out.discount_kind = TransactionOutcome::DiscountKind::Amount;
    out.discount = r.discount_amount;
  }
  return out;
}

// Turns a rule into its title and a short sentence. A price rule without a discount kind returns
// with title and kind but no description set.
types::AppliedPromotion describe(const Rule& rule, const types::CurrencyView& currency) {
  types::AppliedPromotion p;
  p.rule = rule.name;
  // The title falls back to the scheme and then to the rule's name.
  p.title = rule.title ? *rule.title : rule.promotional_scheme ? *rule.promotional_scheme : rule.name;
  p.kind = rule.is_product() ? types::PromotionKind::FreeItem : types::PromotionKind::Price;
  const bool whole_sale = rule.apply_on == ApplyOn::Transaction;
  if (!rule.is_product()) {
    if (!rule.rate_or_discount) return p;
    switch (*rule.rate_or_discount) {
      case RateOrDiscount::Rate:
        p.description = fmt::format("Special price {}", money::format_money(rule.rate, currency));
        break;
      case RateOrDiscount::DiscountPercentage:
        p.description = fmt::format("{}% off{}", money::fmt_plain(rule.discount_percentage),
                                    whole_sale ? " the bill" : "");
        break;
      case RateOrDiscount::DiscountAmount:
        p.description = fmt::format("{} off {}", money::format_money(rule.discount_amount, currency),
                                    whole_sale ? "the bill" : "each");
        break;
    }
    return p;
  }
  const std::string qty = money::fmt_plain(positive_or_one(rule.free_qty));
  // The item is left out when it is the one being bought, giving "Buy 2 get 1 free". A whole-bill
  // rule has no bought item to refer to, so its item is named whenever set. The space belongs to
  // the item, so leaving it out leaves no gap.
  const std::string item =
      rule.free_item && (!rule.same_item || whole_sale) ? fmt::format(" {}", *rule.free_item) : std::string();
  const std::string price = rule.free_item_rate.is_positive()
                                ? fmt::format(" at {}", money::format_money(rule.free_item_rate, currency))
                                : std::string(" free");
  // A recurring rule states its step and not its minimum quantity. Without a positive threshold
  // the sentence starts with "Get" alone.
  const Decimal threshold = rule.is_recursive ? positive_or_one(rule.recurse_for) : rule.min_qty;
  if (whole_sale || !threshold.is_positive())
    p.description = fmt::format("Get {}{}{}", qty, item, price);
  else
    p.description = fmt::format("Buy {} get {}{}{}", money::fmt_plain(threshold), qty, item, price);
  return p;
}

// Looks through all loaded rules, so one that is disabled or out of date is described too. An
// unknown name gives an empty list.
std::vector<types::AppliedPromotion> LoadedPromotions::describe(std::string_view rule_name) const {
  std::vector<types::AppliedPromotion> out;
  for (const Rule& r : rules)
    if (r.name == rule_name) out.push_back(promotions::describe(r, currency));
  return out;
}

}  // namespace pos_core::promotions
