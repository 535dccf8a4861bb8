// The records of a pricing run: a resolved cart line (`PricedLine`), what a
// line takes from one batch (`BatchPiece`) and the per-line batch report
// (`BatchCheck`), the result of pricing a cart (`PricedCart`) and the quote
// made of it (`CartTotals`), with the one rule for a run's money precision.
//
// `precision_of(profile)` is the profile's currency precision held to 0..6;
// every parse, rounding and money text of a run uses it.
// `quoted_line(line, calc, p)` shows a priced line with its calculation
// (money texts at p, quantities in plain form).
// `PricedLine::input` feeds the line to the sale arithmetic: a line with a
// bill rate is priced at that rate without its own discount, else at its
// manual rate (when any) less its discount. `split` gives the quantities of
// its batch pieces when it has two or more, else none.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/types/quote.hpp"

namespace pos_core::service::sales {

std::uint32_t precision_of(const repo::profile::Profile& profile);

struct BatchPiece {
  std::string batch_no;
  std::optional<std::string> expiry;
  Decimal qty;  // sale unit
  Decimal stock_qty;  // stock units
  bool near_expiry = false;
  bool operator==(const BatchPiece&) const = default;
};

// A batch-tracked line's report: refused with a text, or accepted with an
// optional warning.
struct BatchCheck {
  bool refused = false;
  std::optional<std::string> text;
  bool operator==(const BatchCheck&) const = default;
};
using BatchReport = std::map<std::uint32_t, BatchCheck>;

struct PricedLine {
  repo::catalog::ItemRow item;
  std::string uom;
  std::vector<std::string> pricing_rules;
  std::vector<types::AppliedPromotion> promotions;
  std::vector<BatchPiece> batches;
  std::vector<Decimal> row_amounts;
  std::optional<std::string> batch_no;
  std::optional<std::string> notes;
  std::optional<std::uint32_t> parent_line_no;
  Decimal qty;
  Decimal conversion_factor;
  Decimal price_list_rate;
  Decimal discount_percentage;
  Decimal amount;
  Decimal bill_discount;
  std::optional<Decimal> manual_rate;
  std::optional<Decimal> bill_rate;
  std::optional<Decimal> value_rate;
  std::uint32_t line_no = 0;
  bool is_free_item = false;
  bool promotion_priced = false;
  bool batch_tracked = false;
  bool fixed_rate = false;

  domain::LineInput input() const;
  std::vector<Decimal> split() const;
  bool operator==(const PricedLine&) const = default;
};

struct PricedCart {
  std::vector<types::QuotedLine> lines;
  std::vector<PricedLine> priced;
  std::vector<domain::LineCalc> calcs;
  std::vector<std::vector<domain::LineCalc>> rows;
  domain::Totals totals;
  repo::profile::TaxTemplate tax_template;
  std::optional<std::string> refusal;  // "Line <n>: <error>" of the first line with an error
  Decimal subtotal;  // before the bill discount
  Decimal bill_discount;
  Decimal line_discount;
  Decimal promotion_discount;
};

struct CartTotals {
  std::vector<types::QuotedLine> lines;
  std::string total_qty;
  std::string net_total;
  std::string total_taxes;
  std::string grand_total;
  std::string rounding_adjustment;
  std::string rounded_total;
  std::vector<types::TaxBreakdownRow> tax_breakdown;
  std::vector<types::TaxRowTotal> tax_rows;
  std::string subtotal;
  std::string bill_discount;
  std::string line_discount;
  std::string promotion_discount;
  std::optional<std::string> tax_template;
  bool sellable = false;
  bool operator==(const CartTotals&) const = default;
};

types::QuotedLine quoted_line(const PricedLine& line, const domain::LineCalc& calc, std::uint32_t precision);

// The quote of a priced cart at precision p.
CartTotals totals_of(const PricedCart& cart, std::uint32_t precision);
// The same, taking the cart's quoted lines instead of copying them.
CartTotals totals_of(PricedCart&& cart, std::uint32_t precision);

}  // namespace pos_core::service::sales
