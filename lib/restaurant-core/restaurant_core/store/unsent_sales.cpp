/*
 * Lists sales whose invoice still waits in the outbox, in two passes: one query gathers the
 * invoice and order ids, then each sale is checked against its returns and read in full. The first
 * database error ends the call, and no partial list is given.
 */
#include "restaurant_core/store/unsent_sales.hpp"

#include "pos_core/repo/returns.hpp"

namespace restaurant_core::store {

using pos_core::db::Connection;

RestResult<std::vector<UnsentSale>> unsent_sales(Connection& conn, std::optional<std::string_view> order_local_id) {
  // EXISTS, not a join, keeps a sale with several waiting outbox rows to one result; a null ?1
  // lets every order through.
  auto st = TRY(conn.prepare(
      "SELECT s.local_id, l.order_local_id, s.offline_number, s.created_at FROM sales_invoice s "
      "JOIN rest_invoice_lines l ON l.invoice_local_id = s.local_id "
      "WHERE s.is_return = 0 AND (?1 IS NULL OR l.order_local_id = ?1) AND EXISTS (SELECT 1 FROM sync_outbox o "
      "WHERE o.aggregate_type = 'Sales Invoice' AND o.aggregate_local_id = s.local_id AND o.state <> 'done') "
      "ORDER BY s.created_at, s.local_id"));
  if (order_local_id) TRY(st.bind_all(*order_local_id));
  else TRY(st.bind_all(nullptr));
  std::vector<UnsentSale> found;
  while (TRY(st.step())) found.push_back(UnsentSale{st.text(1), st.text(2), st.text(3), SaleSeen{st.text(0), "", "", "", {}}});
  std::vector<UnsentSale> out;
  for (UnsentSale& u : found) {
    const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, u.sale.invoice));
    if (left && left->returned_in_full()) continue;
    auto sale = TRY(sale_of(conn, u.sale.invoice));
    if (!sale) continue;
    // Until here u.sale carried only the invoice id.
    u.sale = std::move(*sale);
    out.push_back(std::move(u));
  }
  return out;
}

}  // namespace restaurant_core::store
