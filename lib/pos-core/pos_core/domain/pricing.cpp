/*
 * Prices the lines one by one and derives the sale from their sums. calculate finds the rates for
 * each line, has calculate_line price it, and gathers the unrounded taxes by rule and by rate.
 * finish_totals then rounds each rule over the sale and sets the totals, and only after that are
 * the two tax analyses adjusted to match them. Rules, rates, line taxes and running sums share one
 * index, the rule's position.
 */
#include "pos_core/domain/pricing.hpp"

#include <utility>

#include "pos_core/base/money.hpp"
#include "pos_core/base/white_space.hpp"

namespace pos_core::domain {
namespace {

bool stops_tax_words(std::string_view word) {
  // Only a dash standing alone ends the words: "Non-food" goes on, while "VAT15" stops at its
  // digits.
  if (word == "-") return true;
  for (const char c : word) {
    if (c == '%' || c == '@' || (c >= '0' && c <= '9')) return true;
  }
  return false;
}

// --- calculation helpers ---------------------------------------------------

struct RateSums {
  Decimal taxable;
  Decimal tax;
};

// Ordered by rate; iterated backwards for highest first. Keys are stored
// normalised (numeric ordering makes 5 and 5.00 one key).
using RateMap = std::map<Decimal, RateSums>;

// Index of the row that takes a rounding difference: the only one, else the
// one with the largest absolute tax, the last of equals.
template <class Row>
std::size_t correction_target(const std::vector<Row>& rows, std::size_t first, std::size_t end) {
  // Reads rows[first] at once, so the range must not be empty; both callers check that. Absolute
  // values let the negative taxes of returns compete by size.
  std::size_t best = first;
  Decimal best_abs = rows[first].tax.abs();
  for (std::size_t i = first + 1; i < end; ++i) {
    const Decimal a = rows[i].tax.abs();
    if (a >= best_abs) {
      best = i;
      best_abs = a;
    }
  }
  return best;
}

}  // namespace

std::vector<Decimal> PricingConfig::effective_rates(
    const std::optional<std::string>& item_tax_template) const {
  const std::map<std::string, Decimal, std::less<>>* tmpl = nullptr;
  if (item_tax_template && !item_templates.empty()) {
    const auto it = item_templates.find(*item_tax_template);
    if (it != item_templates.end()) tmpl = &it->second;
  }
  std::vector<Decimal> rates;
  rates.reserve(rules.size());
  for (const TaxRule& rule : rules) {
    if (tmpl) {
      const auto found = tmpl->find(rule.account_head);
      // A rate of 0 in the template counts as found, so it makes the line untaxed instead of
      // falling back to the rule's rate.
      if (found != tmpl->end()) {
        rates.push_back(found->second);
        continue;
      }
    }
    rates.push_back(rule.rate);
  }
  return rates;
}

// `rates` must hold one entry per rule, as effective_rates gives them; it is indexed without a
// check.
LineCalc PricingConfig::calculate_line(const LineInput& line, std::span<const Decimal> rates) const {
  const std::uint32_t p = precision;
  const auto round = [p](const Decimal& v) { return money::round(v, p); };
  const Decimal hundred(100);
  LineCalc c;
  Decimal included;
  for (std::size_t k = 0; k < rules.size(); ++k) {
    if (rules[k].included_in_print_rate) included += rates[k];
  }
  Decimal base = line.rate_override ? *line.rate_override : line.price;
  // The discount also applies to an override, not just to the list price.
  if (!line.discount_percent.is_zero()) {
    base = base * (Decimal(1) - line.discount_percent / hundred);
  }
  c.rate = round(base);
  // The amount is built on the rounded rate, so quantity times the charged rate reproduces it: 3
  // at 3.335 is 3 x 3.34 = 10.02, not 10.00.
  c.amount = round(line.qty * c.rate);
  c.net_amount = included.is_zero() ? c.amount : round(c.amount / (Decimal(1) + included / hundred));
  c.taxes.reserve(rules.size());
  Decimal added;
  for (std::size_t k = 0; k < rules.size(); ++k) {
    c.taxes.push_back(c.net_amount * rates[k] / hundred);
    if (!rules[k].included_in_print_rate) added += c.taxes[k];
    c.tax_rate += rates[k];
  }
  // Included tax is taken as the remainder, so net and tax add up to the line amount exactly. For
  // 10.00 with 15% included, net is 8.70 and the tax 1.30, whereas the unrounded entry in `taxes`
  // is 1.305.
  c.tax_amount = (c.amount - c.net_amount) + round(added);
  return c;
}

// Expects t.total and t.net_total to be set and the tax fields still empty or zero: rule totals
// are appended and total_taxes is added to, so a second call on the same Totals would count them
// twice.
void PricingConfig::finish_totals(Totals& t, std::span<const Decimal> running) const {
  const std::uint32_t p = precision;
  const auto round = [p](const Decimal& v) { return money::round(v, p); };
  const std::size_t n_rules = rules.size();
  // Each rule is rounded once over the whole sale.
  t.rule_totals.reserve(n_rules);
  bool any_included = false;
  Decimal added_totals;
  for (std::size_t k = 0; k < n_rules; ++k) {
    t.rule_totals.push_back(round(running[k]));
    t.total_taxes += t.rule_totals[k];
    if (rules[k].included_in_print_rate) {
      any_included = true;
    } else {
      added_totals += t.rule_totals[k];
    }
  }
  t.grand_total = t.net_total + t.total_taxes;

  // Rounding included taxes once per rule can drift a few units from the
  // tax-inclusive line amounts; the customer pays what the lines show.
  if (any_included) {
    const Decimal expected = t.total + added_totals;
    const Decimal difference = expected - t.grand_total;
    // Three lines of 10.00 with 15% included have net 26.10 and tax 3.915, rounded to 3.92, which
    // makes 30.02; the lines show 30.00, so that is charged. total_taxes stays at 3.92. A larger
    // difference is left as it is.
    if (difference.abs() <= Decimal::from_minor(5, p)) t.grand_total = expected;
  }

  if (disable_rounded_total) {
    t.rounded_total = t.grand_total;
    t.rounding_adjustment = Decimal();
  } else {
    // Without a positive coin the unit is 1, which also avoids dividing by zero. With a coin of
    // 0.25, 10.40 is 41.6 coins, rounds to 42 and gives 10.50 with an adjustment of 0.10.
    const Decimal unit = smallest_fraction.is_positive() ? smallest_fraction : Decimal(1);
    t.rounded_total = round(unit * money::round(t.grand_total / unit, 0));
    t.rounding_adjustment = t.rounded_total - t.grand_total;
  }
}

Calculation PricingConfig::calculate(std::span<const LineInput> lines) const {
  const std::uint32_t p = precision;
  const auto round = [p](const Decimal& v) { return money::round(v, p); };
  const std::size_t n_rules = rules.size();

  Calculation out;
  out.lines.reserve(lines.size());
  Totals& t = out.totals;

  std::vector<Decimal> running(n_rules);
  std::vector<RateMap> by_rule_rate(n_rules);
  RateMap by_line_rate;
  // Lines share a few item tax templates: each one's rates are worked out once.
  std::vector<std::pair<const std::optional<std::string>*, std::vector<Decimal>>> rates_of;
  // The returned reference points into `rates_of` and may dangle once a later call appends, so
  // each line asks anew. The keys are pointers into `lines`, which outlive this lookup.
  const auto rates_for = [&](const std::optional<std::string>& tmpl) -> const std::vector<Decimal>& {
    for (const auto& [known, rates] : rates_of)
      if (*known == tmpl) return rates;
    rates_of.emplace_back(&tmpl, effective_rates(tmpl));
    return rates_of.back().second;
  };

  for (const LineInput& line : lines) {
    const std::vector<Decimal>& rates = rates_for(line.item_tax_template);
    LineCalc c = calculate_line(line, rates);

    for (std::size_t k = 0; k < n_rules; ++k) {
      running[k] += c.taxes[k];
      RateSums& sums = by_rule_rate[k][rates[k].normalize()];
      sums.taxable += c.net_amount;
      sums.tax += c.taxes[k];
    }
    // The key is the sum of a line's rates: a line taxed 5 and 10 shares a group with one taxed
    // 15.
    RateSums& group = by_line_rate[c.tax_rate.normalize()];
    group.taxable += c.net_amount;
    group.tax += c.tax_amount;

    t.total_qty += line.qty;
    t.total += c.amount;
    t.net_total += c.net_amount;
    // Moves the line's result away, so the sums above have to be taken first.
    out.lines.push_back(std::move(c));
  }

  finish_totals(t, running);

  // Tax analysis by line rate, highest first.
  const std::string name = tax_name(rules);
  for (auto it = by_line_rate.rbegin(); it != by_line_rate.rend(); ++it) {
    t.groups.push_back(TaxGroup{tax_label(name, it->first), it->first, it->second.taxable, it->second.tax});
  }
  if (!t.groups.empty()) {
    Decimal sum;
    for (const TaxGroup& g : t.groups) sum += g.tax;
    // Tax rounded per line and tax rounded per rule can differ: the three 10.00 lines give 3 x
    // 1.30 = 3.90 against 3.92, and the chosen group takes the missing 0.02.
    if (sum != t.total_taxes) {
      t.groups[correction_target(t.groups, 0, t.groups.size())].tax += t.total_taxes - sum;
    }
  }

  // Tax analysis by rule and rate: rule by rule, highest rate first.
  for (std::size_t k = 0; k < n_rules; ++k) {
    // Marks where this rule's rows begin, so that a rounding difference is settled within the rule
    // and not on another rule's row.
    const std::size_t first = t.tax_lines.size();
    Decimal sum;
    for (auto it = by_rule_rate[k].rbegin(); it != by_rule_rate[k].rend(); ++it) {
      TaxLine tl{tax_row_label(rules[k], it->first), rules[k].account_head, k, it->first,
                 it->second.taxable, round(it->second.tax)};
      sum += tl.tax;
      t.tax_lines.push_back(std::move(tl));
    }
    const std::size_t end = t.tax_lines.size();
    // Without input lines the rule has no rows, and there is nothing to correct.
    if (end > first && sum != t.rule_totals[k]) {
      t.tax_lines[correction_target(t.tax_lines, first, end)].tax += t.rule_totals[k] - sum;
    }
  }
  return out;
}

Decimal line_discount(const Decimal& qty, const Decimal& price, const Decimal& amount,
                      std::uint32_t precision) {
  // For -2 at 10 with an amount of -18 this is -2 and is kept; with -22 it is 2, a price above
  // list, and the result becomes 0.
  const Decimal d = money::round(qty * price, precision) - amount;
  if (qty.is_negative()) return d.is_negative() ? d : Decimal();
  return d.is_positive() ? d : Decimal();
}

std::string tax_words(std::string_view text) {
  std::string out;
  for (const std::string_view word : white_space::split(text)) {
    if (stops_tax_words(word)) break;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string tax_name(std::span<const TaxRule> rules) {
  for (const TaxRule& rule : rules) {
    std::string words = tax_words(rule.description);
    if (!words.empty()) return words;
    // The account head is tried before the next rule, so a description such as "15% VAT", which
    // yields no words, does not hand the name to another tax.
    words = tax_words(rule.account_head);
    if (!words.empty()) return words;
  }
  return {};
}

std::string tax_label(std::string_view name, const Decimal& rate) {
  const std::string_view trimmed = white_space::trim(name);
  std::string out;
  if (!trimmed.empty()) {
    out.append(trimmed);
    out += ' ';
  }
  out += money::fmt_plain(rate);
  out += '%';
  return out;
}

std::string tax_row_label(const TaxRule& rule, const Decimal& rate) {
  const std::string_view description = white_space::trim(rule.description);
  // A description may spell out its own rate, so it is used whole only where that rate applies.
  if (rate == rule.rate && !description.empty()) return std::string(description);
  const std::string words = tax_words(description);
  if (!words.empty()) return tax_label(words, rate);
  // When the account head has no words either, the label is just the rate, such as "0%".
  return tax_label(tax_words(rule.account_head), rate);
}

}  // namespace pos_core::domain
