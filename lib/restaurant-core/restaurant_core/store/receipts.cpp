#include "restaurant_core/store/receipts.hpp"

#include <algorithm>

#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/returns.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::store {

using pos_core::Decimal;
using pos_core::db::Connection;

bool OrderReceipts::all_returned() const {
  return !here.empty() && elsewhere == 0 &&
         std::none_of(here.begin(), here.end(), [](const OrderReceipt& r) { return r.left_to_return; });
}

RestResult<OrderReceipts> order_receipts(Connection& conn, std::string_view order_local_id,
                                         const std::vector<std::string>& settled_invoices) {
  OrderReceipts out;
  struct Row {
    OrderReceipt receipt;
    std::optional<std::string> erp_name;
    std::uint32_t precision = 0;
  };
  std::vector<Row> rows;
  {
    auto st = TRY(conn.prepare(
        "SELECT l.invoice_local_id, si.offline_number, si.on_account_minor, si.currency_precision, si.erp_name "
        "FROM rest_invoice_lines l JOIN sales_invoice si ON si.local_id = l.invoice_local_id "
        "WHERE l.order_local_id = ?1 AND si.is_return = 0 AND si.sync_state <> 'refused' "
        "ORDER BY l.created_at, l.invoice_local_id"));
    TRY(st.bind(1, order_local_id));
    while (TRY(st.step())) {
      Row row;
      row.precision = static_cast<std::uint32_t>(st.int64(3));
      row.receipt = OrderReceipt{st.text(0), st.text(1), Decimal::from_minor(st.int64(2), row.precision), false};
      if (!st.is_null(4)) row.erp_name = st.text(4);
      rows.push_back(std::move(row));
    }
  }
  for (Row& row : rows) {
    const auto returned = TRY(pos_core::repo::invoice::local_returned(conn, row.receipt.local_id, row.erp_name));
    for (const auto& item : TRY(pos_core::repo::invoice::load_items(conn, row.receipt.local_id, row.precision))) {
      const auto back = returned.find(item.line_no);
      const Decimal given_back = back == returned.end() ? Decimal() : back->second.total;
      if (item.qty.abs() > given_back) {
        row.receipt.left_to_return = true;
        break;
      }
    }
    out.here.push_back(std::move(row.receipt));
  }
  for (const std::string& invoice : settled_invoices) {
    const bool listed = std::any_of(out.here.begin(), out.here.end(),
                                    [&](const OrderReceipt& r) { return r.local_id == invoice; });
    if (listed) continue;
    const auto local = TRY(conn.query_text(
        "SELECT local_id FROM sales_invoice WHERE local_id = ?1 OR erp_name = ?1 LIMIT 1", invoice));
    if (!local) ++out.elsewhere;
  }
  return out;
}

RestResult<std::optional<std::string>> returned_order(Connection& conn, std::string_view return_local_id) {
  const auto sale = TRY(pos_core::repo::invoice::returned_sale(conn, return_local_id));
  if (!sale) return std::optional<std::string>{};
  return invoice_order(conn, *sale);
}

}  // namespace restaurant_core::store
