/*
 * Turns priced lines and carts into the input of the sale arithmetic and into the texts of a
 * quote. A line leaves through `input`, its calculation comes back as a LineCalc, and
 * `quoted_line` joins the two into one record. `totals_of` then puts the cart's formatted figures
 * around lines that were quoted earlier. Money is written at the precision the caller passes,
 * which has to be the one the figures were rounded at for the texts to add up.
 */
#include "pos_core/service/sales/priced.hpp"

#include <algorithm>
#include <utility>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::service::sales {

std::uint32_t precision_of(const repo::profile::Profile& profile) {
  return repo::invoice::clamp_precision(profile.bootstrap.profile.currency_precision);
}

domain::LineInput PricedLine::input() const {
  domain::LineInput in;
  in.item_tax_template = item.item_tax_template;
  in.qty = qty;
  in.price = price_list_rate;
  // The tests ask whether a bill rate is present, not whether it is above zero, so a bill rate of
  // 0 still wins over a manual rate. With a bill rate of 8.00 and a discount of 10 the input
  // carries 8.00 and 0.
  in.discount_percent = bill_rate ? Decimal() : discount_percentage;
  in.rate_override = bill_rate ? bill_rate : manual_rate;
  return in;
}

std::vector<Decimal> PricedLine::split() const {
  std::vector<Decimal> parts;
  // A line with one batch gives the same empty result as a line with none. Otherwise the parts
  // keep the order of `batches`, so part i belongs to piece i.
  if (batches.size() < 2) return parts;
  for (const BatchPiece& piece : batches) parts.push_back(piece.qty);
  return parts;
}

types::QuotedLine quoted_line(const PricedLine& line, const domain::LineCalc& calc, std::uint32_t p) {
  using money::fmt;
  using money::fmt_plain;
  types::QuotedLine q;
  q.line_no = line.line_no;
  q.item_code = line.item.item_code;
  q.item_name = line.item.item_name;
  q.item_name_ar = line.item.item_name_ar;
  q.tax_code = line.item.tax_code;
  q.qty = fmt_plain(line.qty);
  q.uom = line.uom;
  q.price_list_rate = fmt(line.price_list_rate, p);
  q.discount_percentage = fmt_plain(line.discount_percentage);
  q.rate = fmt(calc.rate, p);
  q.amount = fmt(calc.amount, p);
  q.tax_rate = fmt_plain(calc.tax_rate);
  q.net_amount = fmt(calc.net_amount, p);
  q.tax_amount = fmt(calc.tax_amount, p);
  q.conversion_factor = fmt_plain(line.conversion_factor);
  // Taken from the line's quantity and factor, not summed from the batch pieces: 2 at a factor of
  // 12 gives 24.
  q.stock_units = fmt_plain(line.qty * line.conversion_factor);
  q.bill_discount = fmt(line.bill_discount, p);
  q.promotions = line.promotions;
  q.is_free_item = line.is_free_item;
  for (const BatchPiece& piece : line.batches)
    q.batches.push_back(types::BatchAllocation{piece.batch_no, piece.expiry, fmt_plain(piece.qty), piece.near_expiry});
  return q;
}

namespace {

// Every figure of the quote but its lines.
CartTotals totals_without_lines(const PricedCart& cart, std::uint32_t p) {
  using money::fmt;
  CartTotals t;
  t.total_qty = money::fmt_plain(cart.totals.total_qty);
  t.net_total = fmt(cart.totals.net_total, p);
  t.total_taxes = fmt(cart.totals.total_taxes, p);
  t.grand_total = fmt(cart.totals.grand_total, p);
  t.rounding_adjustment = fmt(cart.totals.rounding_adjustment, p);
  t.rounded_total = fmt(cart.totals.rounded_total, p);
  t.tax_breakdown = repo::invoice::breakdown_rows(cart.totals.groups, p);
  t.tax_rows = repo::invoice::tax_row_totals(cart.totals.tax_lines, p);
  t.subtotal = fmt(cart.subtotal, p);
  t.bill_discount = fmt(cart.bill_discount, p);
  t.line_discount = fmt(cart.line_discount, p);
  t.promotion_discount = fmt(cart.promotion_discount, p);
  t.tax_template = cart.tax_template.name;
  // The test for an empty cart is needed because none_of is true for an empty list. One line with
  // an error is enough to block the sale.
  t.sellable = !cart.priced.empty() &&
               std::none_of(cart.lines.begin(), cart.lines.end(), [](const auto& l) { return l.error.has_value(); });
  return t;
}

}  // namespace

CartTotals totals_of(const PricedCart& cart, std::uint32_t p) {
  CartTotals t = totals_without_lines(cart, p);
  t.lines = cart.lines;
  return t;
}

CartTotals totals_of(PricedCart&& cart, std::uint32_t p) {
  // The figures come first because `sellable` reads `cart.lines`, which the next step moves away.
  CartTotals t = totals_without_lines(cart, p);
  t.lines = std::move(cart.lines);
  return t;
}

}  // namespace pos_core::service::sales
