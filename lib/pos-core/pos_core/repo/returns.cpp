#include "pos_core/repo/returns.hpp"

#include "pos_core/repo/invoice.hpp"

namespace pos_core::repo::invoice {

namespace {

// ?1 the sale's local id, ?2 its server name; a NULL key matches nothing.
constexpr std::string_view kBelongs =
    "((?1 IS NOT NULL AND (si.return_against_local_id = ?1 OR si.return_against_branch_id = ?1)) "
    "OR (?2 IS NOT NULL AND si.return_against_erp = ?2))";

Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

Decimal mul(const Decimal& a, const Decimal& b) {
  auto p = Decimal::checked_mul(a, b);
  return p ? *p : Decimal{};
}

}  // namespace

Result<std::map<std::uint32_t, ReturnedQty>> local_returned(db::Connection& conn,
                                                            std::optional<std::string_view> local_id,
                                                            std::optional<std::string_view> erp_name) {
  std::map<std::uint32_t, ReturnedQty> out;
  if (!local_id && !erp_name) return out;
  static const std::string sql = std::string(
      "SELECT it.against_line_no, it.qty, si.sync_state FROM sales_invoice si "
      "JOIN sales_invoice_item it ON it.invoice_local_id = si.local_id "
      "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND it.against_line_no IS NOT NULL AND ") +
      std::string(kBelongs);
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, local_id));
  TRY(st.bind(2, erp_name));
  while (TRY(st.step())) {
    const std::int64_t line = st.int64(0);
    if (line < 0 || line > static_cast<std::int64_t>(UINT32_MAX)) continue;
    const Decimal returned = -dec(st.text(1));
    auto& e = out[static_cast<std::uint32_t>(line)];
    e.total = add(e.total, returned);
    if (st.text(2) != "synced") e.unsynced = add(e.unsynced, returned);
  }
  return out;
}

Result<std::int64_t> credited_by_returns(db::Connection& conn, std::optional<std::string_view> local_id,
                                         std::optional<std::string_view> erp_name) {
  if (!local_id && !erp_name) return 0;
  static const std::string sql = std::string(
      "SELECT COALESCE(SUM(si.on_account_minor), 0) FROM sales_invoice si "
      "WHERE si.is_return = 1 AND si.sync_state <> 'refused' AND ") + std::string(kBelongs);
  auto v = TRY(conn.query_int64(sql, local_id, erp_name));
  return v.value_or(0);
}

Result<Decimal> unsynced_stock_qty(db::Connection& conn, std::string_view item_code, std::string_view warehouse) {
  Decimal total;
  {
    auto st = TRY(conn.prepare(
        "SELECT it.qty, it.conversion_factor FROM sales_invoice_item it "
        "JOIN sales_invoice si ON si.local_id = it.invoice_local_id "
        "WHERE si.sync_state IN ('local', 'queued', 'error', 'blocked') AND it.item_code = ?1 "
        "AND (it.warehouse = ?2 OR it.warehouse IS NULL)"));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) total = add(total, mul(dec(st.text(0)), dec(st.text(1))));
  }
  {
    auto st = TRY(conn.prepare(
        "SELECT sl.stock_qty FROM branch_stock_line sl "
        "JOIN branch_invoice bi ON bi.local_id = sl.invoice_local_id "
        "WHERE bi.sync_state NOT IN ('synced', 'refused') AND sl.item_code = ?1 "
        "AND (sl.warehouse = ?2 OR sl.warehouse IS NULL)"));
    TRY(st.bind_all(item_code, warehouse));
    while (TRY(st.step())) total = add(total, dec(st.text(0)));
  }
  return total;
}

Result<std::optional<std::string>> returned_sale(db::Connection& conn, std::string_view return_local_id) {
  // The sale's keys as a return names them (see kBelongs).
  return conn.query_text(
      "SELECT s.local_id FROM sales_invoice r JOIN sales_invoice s ON s.is_return = 0 AND "
      "(s.local_id = r.return_against_local_id OR s.local_id = r.return_against_branch_id "
      "OR s.erp_name = r.return_against_erp) WHERE r.local_id = ?1 AND r.is_return <> 0 LIMIT 1",
      return_local_id);
}

}  // namespace pos_core::repo::invoice
