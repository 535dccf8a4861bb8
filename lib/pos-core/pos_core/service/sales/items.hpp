// The stored rows of a sale made from its pricing: one item row per priced
// line, or one per batch piece when a line took stock from several batches,
// and one tax row per rule of the sale's tax template.
//
// `build_items(cart, warehouse)` walks the lines in cart order (no further
// than the shortest of the priced lines, their calculations and their piece
// calculations). A line with no batch or one piece is one row with the
// line's quantity and calculation (and the piece's batch); a line with
// several pieces is one row per calculated piece: the piece's quantity,
// batch, rate, amounts and share of the bill discount, the line's names,
// unit, rates, rules and flags. Rows are numbered from 1 in order, and a
// line naming a parent line points at that line's first row (a parent that
// is not in the cart is dropped). An empty warehouse is stored as none.
//
// `tax_rows(rules, amounts)`: rule i (from 0) gives row i + 1, charge type
// "On Net Total", with the i-th amount (zero when there are fewer amounts).
//
// Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::service::sales {

std::vector<repo::invoice::NewInvoiceItem> build_items(const PricedCart& cart, std::string_view warehouse);

std::vector<repo::invoice::NewInvoiceTax> tax_rows(std::span<const domain::TaxRule> rules,
                                                   std::span<const Decimal> amounts);

}  // namespace pos_core::service::sales
