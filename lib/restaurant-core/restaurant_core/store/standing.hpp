// What stands of the money an order's invoices took.
//
// An invoice stands until it is returned in full. Until then whatever it
// paid stays paid; once every line of it has been given back, the bill part
// (or the shares) it paid are due again, as if it had never been taken.
// A sale returned only in part still stands: the lines given back were
// refunded on purpose and the rest stays paid, so nothing of it is due
// again.
//
// `sale_returns(conn, invoice)`: the sale named by `invoice` (its local id,
// or its server name) as the returns against it leave it: the quantity
// sold on each line, the quantity given back on each line, its total (the
// rounded total the guest paid). The sale is this till's own
// (`sales_invoice`), else on the outlet hub a paired till's copy
// (`branch_invoice`, its payload's items by "line_no", else by position).
// The returns are this till's (matched to the sale by its local
// id or the branch id it was returned under, or by its server name: a
// return made against the server's copy, or synced from the server, counts
// the same) and, on the outlet hub, the paired tills' copies (the hub's own
// returns stand there too and are counted once); returns refused at sync
// never count. None when this till holds no copy of the sale (another
// till's invoice on a paired till): that till, or the hub, decides.
//
// `returned_in_full(conn, invoices)`: those of `invoices` whose sale is
// returned in full (every sold line given back; a sale without lines never
// is), as given.
//
// `standing_bill(conn, progress)`: the bill progress as it stands: the
// parts an invoice returned in full paid are taken out of `paid` and of
// `parts`, and what they were paid for out of `paid_amount` (the amounts
// their records kept, or the invoice's total for an invoice with a part
// paid before records were kept; never below zero). Parts held without an
// invoice, and payments, stay. With no invoice returned in full it is the
// progress as given. `store::load_bill` answers the standing progress, so
// every reader of a bill goes by it, and a writer that saves what it read
// stores it.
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
// `standing_invoiced`.
//
// `order_of_sale(conn, invoice)`: the order a sale (local id or server
// name) paid a bill part of: the one this till settled it for
// (`rest_invoice_lines`), else on the hub the one a paired till's copy
// names in its restaurant data; none for a sale of no order.
//
// Free functions over the caller's connection (they only read), one thread
// at a time. Failures: Internal "database error: ...".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::store {

struct SaleReturns {
  std::string local_id;
  std::optional<std::string> erp_name;
  pos_core::Decimal total;
  std::map<std::uint32_t, pos_core::Decimal> sold;      // by line number
  std::map<std::uint32_t, pos_core::Decimal> returned;  // by the sold line's number
  bool branch_copy = false;                              // a paired till's sale, read on the hub

  bool returned_in_full() const;
};

RestResult<std::optional<SaleReturns>> sale_returns(pos_core::db::Connection& conn, std::string_view invoice);

RestResult<std::set<std::string>> returned_in_full(pos_core::db::Connection& conn,
                                                   const std::vector<std::string>& invoices);

RestResult<BillProgress> standing_bill(pos_core::db::Connection& conn, BillProgress progress);

RestResult<std::vector<std::string>> returned_invoices(pos_core::db::Connection& conn,
                                                     const engine::model::OrderState& order);

RestResult<pos_core::Decimal> standing_invoiced(pos_core::db::Connection& conn,
                                                const engine::model::OrderState& order);
RestResult<std::optional<std::string>> order_of_sale(pos_core::db::Connection& conn, std::string_view invoice);

RestResult<pos_core::Decimal> standing_paid(pos_core::db::Connection& conn, const engine::model::OrderState& order);

}  // namespace restaurant_core::store
