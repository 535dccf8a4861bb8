/*
 * Reads an order's receipts from the local database and, in the other direction, the order behind
 * a return. order_receipts first lists the sales, then asks in one call which of them are fully
 * returned, and last counts the settling invoices not found here. all_returned judges that
 * finished result without touching the database. returned_order tries the sales a return names
 * until one leads to an order.
 */
#include "restaurant_core/store/receipts.hpp"

#include <algorithm>

#include "pos_core/repo/returns.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::store {

using pos_core::Decimal;
using pos_core::db::Connection;

// The empty check matters because none_of is true for an empty list, so an order without receipts
// would otherwise count as returned.
bool OrderReceipts::all_returned() const {
  return !here.empty() && elsewhere == 0 &&
         std::none_of(here.begin(), here.end(), [](const OrderReceipt& r) { return r.left_to_return; });
}

RestResult<OrderReceipts> order_receipts(Connection& conn, std::string_view order_local_id,
                                         const std::vector<std::string>& settled_invoices) {
  OrderReceipts out;
  {
    auto st = TRY(conn.prepare(
        "SELECT l.invoice_local_id, si.offline_number, si.on_account_minor, si.currency_precision "
        "FROM rest_invoice_lines l JOIN sales_invoice si ON si.local_id = l.invoice_local_id "
        "WHERE l.order_local_id = ?1 AND si.is_return = 0 AND si.sync_state <> 'refused' "
        "ORDER BY l.created_at, l.invoice_local_id"));
    TRY(st.bind(1, order_local_id));
    while (TRY(st.step())) {
      const auto precision = static_cast<std::uint32_t>(st.int64(3));
      out.here.push_back(OrderReceipt{st.text(0), st.text(1), Decimal::from_minor(st.int64(2), precision), false});
    }
  }
  // What is left counts every return against the receipt: this till's, and
  // on the outlet hub the paired tills' copies.
  std::vector<std::string> ids;
  for (const OrderReceipt& receipt : out.here) ids.push_back(receipt.local_id);
  const auto returned = TRY(pos_core::repo::invoice::returned_in_full(conn, ids));
  // Rows were pushed with left_to_return false, which reads as nothing left, so all_returned means
  // something only after this pass.
  for (OrderReceipt& receipt : out.here) receipt.left_to_return = !returned.contains(receipt.local_id);
  for (const std::string& invoice : settled_invoices) {
    const bool listed = std::any_of(out.here.begin(), out.here.end(),
                                    [&](const OrderReceipt& r) { return r.local_id == invoice; });
    if (listed) continue;
    // The order may name an invoice by its server name, which the comparison of local ids above
    // cannot match.
    const auto local = TRY(conn.query_text(
        "SELECT local_id FROM sales_invoice WHERE local_id = ?1 OR erp_name = ?1 LIMIT 1", invoice));
    if (!local) ++out.elsewhere;
  }
  return out;
}

RestResult<std::optional<std::string>> returned_order(Connection& conn, std::string_view return_local_id) {
  auto st = TRY(conn.prepare(
      "SELECT return_against_local_id, return_against_branch_id, return_against_erp FROM sales_invoice "
      "WHERE local_id = ?1 AND is_return <> 0"));
  TRY(st.bind(1, return_local_id));
  if (!TRY(st.step())) return std::optional<std::string>{};
  std::vector<std::string> sales;
  for (int column = 0; column < 3; ++column)
    if (!st.is_null(column)) sales.push_back(st.text(column));
  // A sale that leads to no order does not end the search, but a database error does.
  for (const std::string& sale : sales)
    if (auto order = TRY(order_of_sale(conn, sale))) return order;
  return std::optional<std::string>{};
}

}  // namespace restaurant_core::store
