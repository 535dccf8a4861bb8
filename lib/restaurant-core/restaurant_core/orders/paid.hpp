// When an order is paid: the one rule, for every writer that may end an
// order's bill (an order change, a settlement on this till, a paired till's
// settlement relayed to the outlet hub, a return).
//
// A line is paid when it is whole on a part of the bill progress that an
// invoice paid, or all of its shares are (on such parts or by the invoices
// the line records for its shares, together, each share once). Only an
// invoice that stands pays (pos_core/repo/returns.hpp): a part or a share
// whose invoice was returned in full is due again. Parts held on the bill without
// an invoice (equal shares taken before the bill's one invoice) pay nothing
// yet.
//
// - `line_payments`: what pays the order's lines, read as it stands:
//   its bill progress (`store::standing_bill`) and those invoices of its
//   lines' shares that were returned in full.
// - `line_paid` / `line_paid_in_part` (the line or a share of it on a part
//   an invoice paid) / `all_lines_paid` (every line not "cancelled").
// - `nothing_left`: the order asks nothing more: part of its bill is
//   invoiced, it has a line that is not cancelled, no money is held on its
//   bill without an invoice, and every such line is paid.
// - `paid_when_nothing_left`: an order that is "draft", "open" or "billed"
//   and asks nothing more becomes "paid" (its `paid_at` set to `at` unless
//   it has one) and the payment holds of its bill end; answers whether it
//   did. Any other order is left as it is.
//
// Callers run these inside the transaction that writes the change, on the
// rows as they stand there, so that no decision rests on a read made
// before another till's write. Free functions over the caller's
// connection; only `paid_when_nothing_left` writes (the holds). Failures:
// Internal "database error: ...". One thread at a time.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::orders::paid {

struct LinePayments {
  std::optional<store::BillProgress> progress;
  std::set<std::string> returned_shares;  // invoices of shares returned in full

  // A share of the line is paid by an invoice that stands.
  bool has_standing_share(const engine::model::Line& line) const;
};

RestResult<LinePayments> line_payments(pos_core::db::Connection& conn, const engine::model::OrderState& order);

bool line_paid_in_part(const engine::model::Line& line, const store::BillProgress& progress);
bool line_paid(const engine::model::Line& line, const LinePayments& payments);
bool all_lines_paid(const engine::model::OrderState& order, const LinePayments& payments);

RestResult<bool> nothing_left(pos_core::db::Connection& conn, const engine::model::OrderState& order);
RestResult<bool> paid_when_nothing_left(pos_core::db::Connection& conn, engine::model::OrderState& order,
                                        std::string_view at);

}  // namespace restaurant_core::orders::paid
