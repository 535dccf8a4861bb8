/*
 * Turns a priced cart into invoice item rows, and tax rules with their amounts into tax rows.
 * build_items makes two passes: the first emits rows through row_of and remembers where each cart
 * line started, the second numbers the rows and translates parent cart lines into row numbers. The
 * two numberings drift apart once a line is split over batches, so a parent's line number can't be
 * copied as it is.
 */
#include "pos_core/service/sales/items.hpp"

#include <algorithm>
#include <map>

namespace pos_core::service::sales {

namespace {

// Fills the fields that need no batch. Quantity and bill discount are the whole line's here, so a
// split line must overwrite both on each piece.
repo::invoice::NewInvoiceItem row_of(const PricedLine& line, const domain::LineCalc& calc,
                                     std::string_view warehouse) {
  repo::invoice::NewInvoiceItem r;
  r.item_code = line.item.item_code;
  r.item_name = line.item.item_name;
  r.item_name_ar = line.item.item_name_ar;
  r.uom = line.uom;
  r.qty = line.qty;
  r.conversion_factor = line.conversion_factor;
  r.price_list_rate = line.price_list_rate;
  r.discount_percentage = line.discount_percentage;
  r.rate = calc.rate;
  r.amount = calc.amount;
  r.net_amount = calc.net_amount;
  r.tax_amount = calc.tax_amount;
  r.tax_rate = calc.tax_rate;
  r.item_tax_template = line.item.item_tax_template;
  if (!warehouse.empty()) r.warehouse = std::string(warehouse);
  r.bill_discount = line.bill_discount;
  r.pricing_rules = line.pricing_rules;
  r.is_free_item = line.is_free_item;
  r.tax_code = line.item.tax_code;
  r.note = line.notes;
  return r;
}

}  // namespace

std::vector<repo::invoice::NewInvoiceItem> build_items(const PricedCart& cart, std::string_view warehouse) {
  std::vector<repo::invoice::NewInvoiceItem> out;
  std::map<std::uint32_t, std::uint32_t> first_row;  // cart line number -> its first row
  std::vector<std::optional<std::uint32_t>> parents;  // per row: the parent's cart line number
  const std::size_t n = std::min({cart.priced.size(), cart.calcs.size(), cart.rows.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const PricedLine& line = cart.priced[i];
    first_row.emplace(line.line_no, static_cast<std::uint32_t>(out.size() + 1));
    if (line.batches.size() <= 1) {
      auto r = row_of(line, cart.calcs[i], warehouse);
      if (!line.batches.empty()) {
        r.batch_no = line.batches[0].batch_no;
        r.batch_expiry = line.batches[0].expiry;
      }
      out.push_back(std::move(r));
      parents.push_back(line.parent_line_no);
      continue;
    }
    const std::size_t pieces = std::min(line.batches.size(), cart.rows[i].size());
    for (std::size_t j = 0; j < pieces; ++j) {
      const BatchPiece& piece = line.batches[j];
      const domain::LineCalc& calc = cart.rows[i][j];
      auto r = row_of(line, calc, warehouse);
      // The rate is the line's, not the piece's, so all rows of one line agree.
      r.tax_rate = cart.calcs[i].tax_rate;
      r.qty = piece.qty;
      r.batch_no = piece.batch_no;
      r.batch_expiry = piece.expiry;
      // A row amount of 8.00 against a calculated 7.40 stores 0.60.
      r.bill_discount = j < line.row_amounts.size() ? line.row_amounts[j] - calc.amount : Decimal();
      out.push_back(std::move(r));
      parents.push_back(line.parent_line_no);
    }
  }
  // Parents are resolved only once first_row is complete, so a line may name a parent that comes
  // later in the cart.
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].line_no = static_cast<std::uint32_t>(k + 1);
    if (!parents[k]) continue;
    if (auto p = first_row.find(*parents[k]); p != first_row.end()) out[k].parent_line_no = p->second;
  }
  return out;
}

std::vector<repo::invoice::NewInvoiceTax> tax_rows(std::span<const domain::TaxRule> rules,
                                                   std::span<const Decimal> amounts) {
  std::vector<repo::invoice::NewInvoiceTax> out;
  out.reserve(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    repo::invoice::NewInvoiceTax t;
    t.idx = static_cast<std::uint32_t>(i + 1);
    t.charge_type = "On Net Total";
    t.account_head = rules[i].account_head;
    t.description = rules[i].description;
    t.rate = rules[i].rate;
    t.included_in_print_rate = rules[i].included_in_print_rate;
    t.tax_amount = i < amounts.size() ? amounts[i] : Decimal();
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace pos_core::service::sales
