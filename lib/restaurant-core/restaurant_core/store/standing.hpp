// What stands of the money an order's invoices took, and which parts of its
// bill they pay.
//
// An invoice stands until it is returned in full. Until then whatever it
// paid stays paid; once every line of it has been given back, the bill part
// (or the shares) it paid are due again, as if it had never been taken.
// A sale returned only in part still stands: the lines given back were
// refunded on purpose and the rest stays paid, so nothing of it is due
// again. What is left of a sale is the POS core's (pos_core/repo/returns.hpp
// `left_of_sale`, `returned_in_full`: this till's returns and, on the outlet
// hub, the paired tills' copies); this module only maps sales to the bill
// parts and orders they paid.
//
// `standing_of(conn, progress)`: the bill progress as it stands: the parts
// an invoice returned in full paid are taken out of `paid` and of `parts`,
// and what they were paid for out of `paid_amount` (the amounts their
// records kept, or the invoice's total for an invoice with a part paid
// before records were kept; never below zero). Parts held without an
// invoice, and payments, stay. With no invoice returned in full it is the
// progress as given. Each invoice it names costs one look-up of its returns
// (and the sale's figures only for one returned in full).
// `store::standing_bill` (store/bill.hpp) reads an order's row through it.
//
// `progress_for_payment(standing, request)`: the progress a payment is
// recorded in: the standing progress when something of it stands paid (an
// invoice that stands, or a share held), so the split it was paid in holds;
// else, when nothing stands paid (no progress, or every paid part's invoice
// returned in full), a new progress under `request`, the bill request the
// payment was taken with (nothing paid, "0", no payments). So a payment is
// always stored under the split it was taken in.
//
// `returned_invoices(conn, order)`: the local ids of the order's invoices
// (those it names as settling it, those this till settled for it in
// `rest_invoice_lines`, and those its stored bill progress names) that were
// returned in full. `standing_invoiced(conn, order)`: what the order's
// invoices took that stands: its `invoiced_total` less the totals of those
// invoices (each once), never below zero. `standing_paid(conn, order)`:
// what stands paid on the order, as its bill shows it: the paid amount of
// its bill progress as it stands when it has one (on a paired till the
// hub's, which knows the returns made on any till), else
// `standing_invoiced` (a closed order keeps no progress).
//
// `order_of_sale(conn, invoice)`: the order a sale (local id or server
// name) paid a bill part of: the one this till settled it for
// (`rest_invoice_lines`), else on the hub the one a paired till's copy
// names in its restaurant data; none for a sale of no order.
//
// Free functions over the caller's connection (they only read), one thread
// at a time. Failures: Internal "database error: ...".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::store {

RestResult<BillProgress> standing_of(pos_core::db::Connection& conn, BillProgress progress);

BillProgress progress_for_payment(std::optional<BillProgress> standing, const pos_core::json::Value& request);

RestResult<std::vector<std::string>> returned_invoices(pos_core::db::Connection& conn,
                                                     const engine::model::OrderState& order);

RestResult<pos_core::Decimal> standing_invoiced(pos_core::db::Connection& conn,
                                                const engine::model::OrderState& order);
RestResult<std::optional<std::string>> order_of_sale(pos_core::db::Connection& conn, std::string_view invoice);

RestResult<pos_core::Decimal> standing_paid(pos_core::db::Connection& conn, const engine::model::OrderState& order);

}  // namespace restaurant_core::store
