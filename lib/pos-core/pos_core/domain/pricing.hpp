// The arithmetic of a sale: line prices, taxes, totals and cash rounding.
//
// A PricingConfig holds the tax configuration of one sale (its tax rules in
// template order, the item tax templates, the smallest coin and the currency
// precision). calculate() prices a list of lines: every line's charged rate,
// amount, net amount and taxes, each rule's tax over the sale, the tax
// analysis by line rate (`groups`) and by rule and rate (`tax_lines`), the
// totals and the cash rounding of the grand total. calculate_split() does the
// same for lines sold in several parts, spread_bill_discount_split() turns a
// discount on the whole bill into lower unit rates, and payable_with() gives
// the rounded total at given unit rates.
//
// What callers may rely on:
// - Amounts are rounded only with money::round (half to even) at the
//   config's precision, at fixed points: the unit rate, the line amount, the
//   line net amount, the added tax of a line, each rule's total over the
//   sale, each tax line, and the cash-rounded total. Per-line `taxes` and
//   `tax_rate` are not rounded.
// - total_taxes equals the sum of the groups' tax and of the tax lines' tax;
//   each rule's tax lines add up to its rule total; grand_total is
//   net_total + total_taxes unless the included-tax drift correction (at
//   most 5 units of the last place) replaced it by the line amounts plus the
//   added taxes.
// - Nothing here fails, touches storage, the clock or I/O, or keeps state
//   between calls; a config may be used from several threads at once.
//   Inputs are real shop values; a product beyond the decimal type's range is
//   a program bug (Decimal's operators throw).
// - The tax labels (tax_words, tax_name, tax_label, tax_row_label) and
//   line_discount are pure helpers of the same rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"

namespace pos_core::domain {

// One tax row of a sale. Every rule is charged on the net total.
struct TaxRule {
  std::string account_head;  // the ERP tax account; identifies the tax
  std::string description;
  Decimal rate;  // percent
  bool included_in_print_rate = false;  // the tax is already in the item's price

  bool operator==(const TaxRule&) const = default;
};

// One line to price.
struct LineInput {
  std::optional<std::string> item_tax_template;
  Decimal qty;  // negative on a return line
  Decimal price;  // unit price before the line's own discount
  Decimal discount_percent;
  std::optional<Decimal> rate_override;  // replaces `price` when present

  bool operator==(const LineInput&) const = default;
};

// The result for one line (or one part of a split line).
struct LineCalc {
  std::vector<Decimal> taxes;  // one per rule, in rule order, not rounded
  Decimal rate;  // the unit rate charged, rounded
  Decimal amount;  // rounded
  Decimal net_amount;  // rounded
  Decimal tax_amount;  // included part (exact) + added part rounded once
  Decimal tax_rate;  // sum of the line's effective rates, percent, not rounded

  bool operator==(const LineCalc&) const = default;
};

// Tax analysis by total line rate.
struct TaxGroup {
  std::string label;
  Decimal rate;  // a line tax_rate, normalised
  Decimal taxable;  // sum of net_amount of the lines at this rate
  Decimal tax;  // sum of their tax_amount, corrected to total_taxes

  bool operator==(const TaxGroup&) const = default;
};

// Tax analysis by rule and effective rate.
struct TaxLine {
  std::string label;
  std::string account_head;
  std::size_t rule_index = 0;  // position of the rule in `rules`
  Decimal rate;  // the rule's effective rate on these lines, normalised
  Decimal taxable;  // sum of net_amount of those lines
  Decimal tax;  // rounded sum of the rule's taxes on them, corrected

  bool operator==(const TaxLine&) const = default;
};

// The sale-wide part of a calculation.
struct Totals {
  std::vector<Decimal> rule_totals;  // one per rule, rounded
  std::vector<TaxGroup> groups;  // highest rate first
  std::vector<TaxLine> tax_lines;  // rule 0's lines first, highest rate first
  Decimal total_qty;
  Decimal total;  // sum of line amounts
  Decimal net_total;
  Decimal total_taxes;  // sum of rule_totals
  Decimal grand_total;
  Decimal rounding_adjustment;
  Decimal rounded_total;

  bool operator==(const Totals&) const = default;
};

struct Calculation {
  std::vector<LineCalc> lines;  // one per input line, in input order
  Totals totals;
};

// Part quantities per line, in line order: a list with fewer than two
// entries means the line is not split; lines beyond the end are not split.
using PartQuantities = std::vector<std::vector<Decimal>>;

struct SplitCalculation {
  // One per input line: a split line's rate and tax_rate are those of its
  // first part, its amounts and taxes the sums over its parts.
  std::vector<LineCalc> lines;
  // Per input line: the calculation of each part, or the line's one
  // calculation when it is not split.
  std::vector<std::vector<LineCalc>> parts;
  Totals totals;  // of the sale priced part by part
};

// Why a bill discount cannot be spread.
struct BillDiscountError {
  enum class Kind {
    OverTotal,  // more than the rounded total, or no line can take any of it
    OverLine,  // the share of line `line` would make its rate negative
  };
  Kind kind = Kind::OverTotal;
  std::size_t line = 0;  // OverLine: the line's position, from 0

  static BillDiscountError over_total() { return {Kind::OverTotal, 0}; }
  static BillDiscountError over_line(std::size_t line) { return {Kind::OverLine, line}; }

  bool operator==(const BillDiscountError&) const = default;
};

// The tax configuration of one sale.
struct PricingConfig {
  std::vector<TaxRule> rules;  // in the order of the tax template
  // Item tax templates: template name, then tax account to rate in percent.
  std::map<std::string, std::map<std::string, Decimal, std::less<>>, std::less<>> item_templates;
  Decimal smallest_fraction;  // the smallest coin: the unit of cash rounding
  std::uint32_t precision = 2;  // currency precision, 0 to 6
  bool disable_rounded_total = false;  // no cash rounding of the grand total

  // One rate per rule, in rule order: the template's rate for the rule's
  // account when the named template exists and names it, else the rule's.
  std::vector<Decimal> effective_rates(const std::optional<std::string>& item_tax_template) const;

  Calculation calculate(std::span<const LineInput> lines) const;

  // One line priced on its own, with its effective_rates(): everything of
  // calculate() that does not depend on the other lines.
  LineCalc calculate_line(const LineInput& line, std::span<const Decimal> rates) const;

  // The sale-wide totals from t.total and t.net_total (the sums of the line
  // amounts and net amounts) and the unrounded tax of each rule: the rule
  // totals, total_taxes, grand_total and the cash rounding.
  void finish_totals(Totals& t, std::span<const Decimal> running) const;

  // The unit the rounded total moves in: the smallest coin (1 when none) or
  // one unit of the last decimal, whichever is larger; the last decimal
  // alone when there is no cash rounding.
  Decimal rounding_unit() const;

  // Prices every part of a split line as a line of its own; see
  // SplitCalculation. Part quantities are expected to add up to the line's
  // qty (not checked).
  SplitCalculation calculate_split(std::span<const LineInput> lines,
                                   std::span<const std::vector<Decimal>> parts) const;

  // The rounded_total of the first min(lines, rates) lines priced at the
  // given unit rates (line discounts dropped), split as `parts` says.
  Decimal payable_with(std::span<const LineInput> lines, std::span<const std::vector<Decimal>> parts,
                       std::span<const Decimal> rates) const;

  // New unit rates, one per line, that bring the rounded total down by
  // `discount` as exactly as rounding allows. A rate never goes up; lines
  // with a quantity or amount of zero or below keep theirs. A discount of
  // zero or below gives the rates unchanged.
  std::expected<std::vector<Decimal>, BillDiscountError> spread_bill_discount_split(
      std::span<const LineInput> lines, std::span<const std::vector<Decimal>> parts,
      const Decimal& discount) const;
  // The same for lines whose calculation at their own rates is already at
  // hand: `base_lines` (one per line) and the bill's `base_total` as
  // calculate_split gives them. Lines and calculations of different counts
  // are calculated again.
  std::expected<std::vector<Decimal>, BillDiscountError> spread_bill_discount_split(
      std::span<const LineInput> lines, std::span<const std::vector<Decimal>> parts, const Decimal& discount,
      std::span<const LineCalc> base_lines, const Decimal& base_total) const;
};

// The discount a line received against its list price: round(qty x price)
// - amount, never of the wrong sign (0 or more for qty >= 0, 0 or less for a
// return line).
Decimal line_discount(const Decimal& qty, const Decimal& price, const Decimal& amount,
                      std::uint32_t precision);

// The leading words of a tax description: words up to the first one that is
// "-" or holds "%", "@" or a digit, joined by single blanks
// ("Output VAT @ 15" -> "Output VAT", "15% VAT" -> "").
std::string tax_words(std::string_view text);

// The display name of a list of rules: the first non-empty tax_words of a
// rule's description, then of its account head, rule by rule; "" when none.
std::string tax_name(std::span<const TaxRule> rules);

// "<name> <rate>%" with the name trimmed and the rate in plain form, or
// "<rate>%" when the name is empty ("VAT 15%", "7.5%").
std::string tax_label(std::string_view name, const Decimal& rate);

// The label of a rule's tax line at `rate`: the trimmed description itself
// at the rule's own rate, else a label of its words (or of the account
// head's words) and the rate ("VAT 0%" for a rule "VAT 15%" at 0).
std::string tax_row_label(const TaxRule& rule, const Decimal& rate);

}  // namespace pos_core::domain
