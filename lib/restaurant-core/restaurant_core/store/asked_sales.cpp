/*
 * Keeps the rows of `rest_asked_sale` with one SQL statement per function and holds no state of
 * its own. `ask` and `asked` must agree on the JSON text of the withdrawal: one writes it, the
 * other parses it back.
 */
#include "restaurant_core/store/asked_sales.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::db::Connection;

RestResult<void> ask(Connection& conn, const AskedSale& sale) {
  TRY(conn.execute("INSERT OR REPLACE INTO rest_asked_sale (sale_id, order_local_id, withdraw_json, asked_at) "
                   "VALUES (?1, ?2, ?3, ?4)",
                   sale.sale_id, sale.order_local_id, json::to_string(sale.withdrawal), sale.asked_at));
  return {};
}

RestResult<void> forget(Connection& conn, std::string_view sale_id) {
  TRY(conn.execute("DELETE FROM rest_asked_sale WHERE sale_id = ?1", sale_id));
  return {};
}

RestResult<std::vector<AskedSale>> asked(Connection& conn) {
  auto st = TRY(conn.prepare("SELECT sale_id, order_local_id, withdraw_json, asked_at FROM rest_asked_sale "
                             "ORDER BY asked_at, sale_id"));
  std::vector<AskedSale> out;
  while (TRY(st.step())) {
    // A text that does not parse becomes a null withdrawal instead of an error, so one damaged row
    // cannot hide the others; the caller still gets its sale id.
    auto withdrawal = json::parse(st.text(2));
    out.push_back(AskedSale{st.text(0), st.text(1), withdrawal ? std::move(*withdrawal) : json::Value(), st.text(3)});
  }
  return out;
}

RestResult<bool> is_asked(Connection& conn, std::string_view sale_id) {
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM rest_asked_sale WHERE sale_id = ?1", sale_id));
  return n.value_or(0) > 0;
}

}  // namespace restaurant_core::store
